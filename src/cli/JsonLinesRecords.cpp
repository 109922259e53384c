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

Result<std::unique_ptr<JsonLinesRecords>> JsonLinesRecords::openForAppending(
    const std::string& path) {
    auto file = RecordFile::open(path);
    if (!file) return file.error();
    auto records = std::make_unique<JsonLinesRecords>(path);
    records->m_file = std::move(file).value();
    return records;
}

JsonLinesRecords::JsonLinesRecords(std::string path) : m_path(std::move(path)) {}

JsonLinesRecords::~JsonLinesRecords() = default;

Result<void> JsonLinesRecords::append(const UnitRecord& record) {
    if (!m_file) return vornix::fail("not open for writing");
    return m_file->append(jsonLine(unitRecordJson(record)));
}

Result<std::vector<UnitRecord>> JsonLinesRecords::list(const RecordFilter& filter) {
    // Line by line, in bounded pieces: a file of any size costs one line's memory.
    FileInput input(m_path);
    if (!input.opened())
        return vornix::fail("cannot open: " + errorText(input.error()), input.error());
    std::istream& in = input.stream();
    std::vector<UnitRecord> records;
    std::size_t number = 0;
    for (std::string line; readLineUpTo(in, line, RECORD_LINE_MAX_BYTES);) {
        ++number;
        if (line.empty()) continue;
        if (line.size() > RECORD_LINE_MAX_BYTES) {
            return vornix::fail("line " + std::to_string(number) +
                                " is longer than any unit's record");
        }
        auto record = unitRecordFromJson(line);
        // A line cut short by a crash is the file's last: the units before it still count.
        if (!record) {
            if (in.peek() == std::char_traits<char>::eof()) break;
            return vornix::fail("line " + std::to_string(number) + " is not a unit's record");
        }
        if (recordMatches(*record, filter)) records.push_back(std::move(*record));
    }
    if (input.error() != 0)
        return vornix::fail("cannot read: " + errorText(input.error()), input.error());
    return records;
}

}  // namespace vornix::cli
