// The JSON-lines kind of record: one JSON object per unit and line in a file (RecordFile), read
// back line by line for a listing. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "records/UnitRecord.h"

namespace vornix::cli {

class RecordFile;

class JsonLinesRecords : public RecordSink {
public:
    // For provision: the file opened for appending; or why it could not be.
    static Result<std::unique_ptr<JsonLinesRecords>> openForAppending(const std::string& path);
    // For a listing: nothing is opened until list().
    explicit JsonLinesRecords(std::string path);
    ~JsonLinesRecords() override;

    Result<void> append(const UnitRecord& record) override;
    Result<std::vector<UnitRecord>> list(const RecordFilter& filter) override;
    std::string name() const override { return m_path; }

private:
    std::string m_path;
    std::unique_ptr<RecordFile> m_file;
};

}  // namespace vornix::cli
