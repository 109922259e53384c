#include "cli/JsonLinesRecords.h"

#include "cli/RecordFile.h"
#include "cli/UnitRecordJson.h"
#include "support/ErrorText.h"
#include "support/FileInput.h"
#include "support/LineRead.h"

namespace vornix::cli {

namespace {

// A record with a long motor test's samples is some KiB; a line past this is no record.
constexpr std::size_t RECORD_LINE_MAX_BYTES = std::size_t{16} << 20;

}  // namespace

std::variant<std::unique_ptr<JsonLinesRecords>, std::string> JsonLinesRecords::openForAppending(
    const std::string& path) {
    auto records = std::make_unique<JsonLinesRecords>(path);
    records->m_file = std::make_unique<RecordFile>(path);
    if (!records->m_file->error().empty()) return records->m_file->error();
    return records;
}

JsonLinesRecords::JsonLinesRecords(std::string path) : m_path(std::move(path)) {}

JsonLinesRecords::~JsonLinesRecords() = default;

std::optional<std::string> JsonLinesRecords::append(const UnitRecord& record) {
    if (!m_file) return std::string("not open for writing");
    return m_file->append(jsonLine(unitRecordJson(record)));
}

std::variant<std::vector<UnitRecord>, std::string> JsonLinesRecords::list(
    const RecordFilter& filter) {
    // Line by line, in bounded pieces: a file of any size costs one line's memory.
    FileInput input(m_path);
    if (!input.opened()) return "cannot open: " + errorText(input.error());
    std::istream& in = input.stream();
    std::vector<UnitRecord> records;
    std::size_t number = 0;
    for (std::string line; readLineUpTo(in, line, RECORD_LINE_MAX_BYTES);) {
        ++number;
        if (line.empty()) continue;
        if (line.size() > RECORD_LINE_MAX_BYTES) {
            return "line " + std::to_string(number) + " is longer than any unit's record";
        }
        auto record = unitRecordFromJson(line);
        // A line cut short by a crash is the file's last: the units before it still count.
        if (!record) {
            if (in.peek() == std::char_traits<char>::eof()) break;
            return "line " + std::to_string(number) + " is not a unit's record";
        }
        if (recordMatches(*record, filter)) records.push_back(std::move(*record));
    }
    if (input.error() != 0) return "cannot read: " + errorText(input.error());
    return records;
}

}  // namespace vornix::cli
