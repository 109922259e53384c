// Records on a PostgreSQL server (a postgresql:// URI in libpq's form), shared by the stations
// of a line. Each record is one INSERT committed before append() returns; the schema is made
// under an advisory lock, so stations starting together do not trip over each other. A
// password belongs in ~/.pgpass or PGPASSFILE, not the URI: messages never show one.
// One thread at a time; owns its connection.
#pragma once

#include <memory>
#include <string>

#include "records/UnitRecord.h"

struct pg_conn;

namespace vornix {

class PostgresRecords : public RecordSink {
public:
    // Connects (creating the schema when missing, unless `create` is false); or why it could not.
    static Result<std::unique_ptr<PostgresRecords>> open(const std::string& uri, bool create);

    struct Closer {
        void operator()(pg_conn* connection) const;
    };
    using Handle = std::unique_ptr<pg_conn, Closer>;
    PostgresRecords(std::string shownName, Handle connection);

    Result<void> append(const UnitRecord& record) override;
    Result<std::vector<UnitRecord>> list(const RecordFilter& filter) override;
    std::string name() const override { return m_name; }

private:
    std::string m_name;  // the URI with any password taken out
    Handle m_connection;
};

// `uri` with the password (user:PASSWORD@ or password=...) replaced by "***".
std::string withoutPassword(const std::string& uri);
// `message` with every occurrence of the password of `uri` replaced by "***".
std::string withoutPassword(const std::string& message, const std::string& uri);

}  // namespace vornix
