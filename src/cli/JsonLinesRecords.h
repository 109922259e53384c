// The JSON-lines kind of record: one JSON object per unit and line in a file (RecordFile), read
// back line by line for a listing. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "records/UnitRecord.h"

namespace vornix::cli {

class RecordFile;

class JsonLinesRecords : public RecordSink {
public:
    // For provision: the file opened for appending; or why it could not be.
    static std::variant<std::unique_ptr<JsonLinesRecords>, std::string> openForAppending(
        const std::string& path);
    // For a listing: nothing is opened until list().
    explicit JsonLinesRecords(std::string path);
    ~JsonLinesRecords() override;

    std::optional<std::string> append(const UnitRecord& record) override;
    std::variant<std::vector<UnitRecord>, std::string> list(const RecordFilter& filter) override;
    std::string name() const override { return m_path; }

private:
    std::string m_path;
    std::unique_ptr<RecordFile> m_file;
};

}  // namespace vornix::cli
