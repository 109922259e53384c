// Records in an SQLite database (a path ending in .db or .sqlite): embedded, one file, the
// default for a single station. Each record is one INSERT committed before append() returns;
// several processes may write one file (they wait for each other's lock up to a few seconds).
// One thread at a time; owns its connection.
#pragma once

#include <memory>
#include <string>

#include "records/UnitRecord.h"

struct sqlite3;

namespace vornix {

class SqliteRecords : public RecordSink {
public:
    // Opens (creating the file and the schema when missing); or why it could not.
    // `create`: false for a listing, which never makes a file that is not there.
    static Result<std::unique_ptr<SqliteRecords>> open(const std::string& path, bool create);
    struct Closer {
        void operator()(sqlite3* db) const;
    };
    using Handle = std::unique_ptr<sqlite3, Closer>;
    SqliteRecords(std::string path, Handle db);

    Result<void> append(const UnitRecord& record) override;
    Result<std::vector<UnitRecord>> list(const RecordFilter& filter) override;
    std::string name() const override { return m_path; }

private:
    sqlite3* db() const { return m_db.get(); }

    std::string m_path;
    Handle m_db;
};

}  // namespace vornix
