/*
 * Stores unit records in a PostgreSQL table through libpq and reads them back. open() connects and
 * checks the schema version, creating the tables on request, and append() and list() then rely on
 * that schema over the same connection. Answers are judged by succeeded(), and errorOf() turns a
 * failure into a one-line message. append() and list() share the column order of RECORD_COLUMNS
 * and the marking of foreign bytes, so a change to one needs the matching change in the other.
 */
#include "records/PostgresRecords.h"

#include <libpq-fe.h>

#include <array>
#include <regex>

#include "records/RecordSchema.h"
#include "support/ByteMarkers.h"

namespace vornix {

namespace {

// Bounds, for a server that does not answer: connecting, and any one statement (a URI's own
// settings win, as they are read after these).
constexpr const char* CONNECT_TIMEOUT_SECONDS = "10";
// In milliseconds, so 15 s. Waiting for the schema lock is a statement too and is cut off after
// the same time.
constexpr const char* SESSION_OPTIONS = "-c statement_timeout=15000";
// Any fixed number: the lock that makes one station at a time create the schema.
constexpr const char* SCHEMA_LOCK = "730552001";

struct ResultClearer {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Answer = std::unique_ptr<PGresult, ResultClearer>;  // the server's answer to a statement

// libpq's messages end in a line feed and may span lines: one line here.
std::string oneLine(const char* message) {
    std::string text;
    for (const char* c = message != nullptr ? message : ""; *c != '\0'; ++c) {
        const bool space = *c == '\n' || *c == '\r' || *c == '\t' || *c == ' ';
        // Blanks at the start or after another blank are dropped: "FATAL:", two spaces, "no", a
        // line feed, a tab and "more" give "FATAL: no more".
        if (space && (text.empty() || text.back() == ' ')) continue;
        text += space ? ' ' : *c;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text.empty() ? std::string("unknown failure") : text;
}

// A null answer counts as failed, since PQresultStatus gives PGRES_FATAL_ERROR for it; callers
// need no null check of their own.
bool succeeded(const Answer& result) {
    const auto status = PQresultStatus(result.get());
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// The answer's own message comes first, the connection's when there is no answer or its text is
// empty. Call it before the next statement, which replaces the connection's message.
Error errorOf(pg_conn* connection, const Answer& result) {
    const char* message = result ? PQresultErrorMessage(result.get()) : nullptr;
    return fail(
        oneLine(message != nullptr && *message != '\0' ? message : PQerrorMessage(connection)));
}

Answer run(pg_conn* connection, const std::string& sql) {
    return Answer(PQexec(connection, sql.c_str()));
}

// `sql` may hold several statements: PQexec stops at the first that fails and returns the last
// answer, so one check covers them all.
Result<void> execute(pg_conn* connection, const std::string& sql) {
    const Answer result = run(connection, sql);
    if (succeeded(result)) return ok();
    return errorOf(connection, result);
}

// The schema's version (0: none yet), read inside the caller's transaction.
Result<int> schemaVersion(pg_conn* connection) {
    // to_regclass gives NULL for a missing table, where selecting from it would be an error and
    // abort the caller's transaction.
    const Answer exists = run(connection, "SELECT to_regclass('vornix_schema') IS NOT NULL");
    if (!succeeded(exists)) return errorOf(connection, exists);
    if (std::string(PQgetvalue(exists.get(), 0, 0)) != "t") return 0;
    // MAX over no rows is NULL; COALESCE makes it 0, which stoi can read.
    const Answer version = run(connection, "SELECT COALESCE(MAX(version), 0) FROM vornix_schema");
    if (!succeeded(version)) return errorOf(connection, version);
    return std::stoi(PQgetvalue(version.get(), 0, 0));
}

// Checks the version and creates the tables in one transaction. Of two stations starting together,
// the first finds version 0 and creates; the second gets the lock after that commit, finds version
// 1 and creates nothing. PostgreSQL rolls back CREATE TABLE as well, so a failure half way leaves
// nothing behind.
Result<void> createSchema(pg_conn* connection) {
    if (auto begun = execute(connection, "BEGIN"); !begun) return begun;
    // `why` is built before ROLLBACK runs, so the caller learns the first failure, whatever
    // becomes of the rollback.
    const auto rollback = [&](const Error& why) -> Result<void> {
        (void)execute(connection, "ROLLBACK");
        return why;
    };
    // Taken before the version is read, or two stations could both read 0. COMMIT or ROLLBACK
    // releases it; there is no unlock call.
    if (auto locked =
            execute(connection, std::string("SELECT pg_advisory_xact_lock(") + SCHEMA_LOCK + ")");
        !locked) {
        return rollback(locked.error());
    }
    auto version = schemaVersion(connection);
    if (!version) return rollback(version.error());
    if (auto known = checkSchemaVersion(*version); !known) return rollback(known.error());
    if (*version == 0) {
        const std::string sql = std::string(
                                    "CREATE TABLE vornix_schema (version INTEGER NOT NULL);"
                                    "INSERT INTO vornix_schema (version) VALUES (") +
                                std::to_string(RECORD_SCHEMA_VERSION) +
                                ");"
                                "CREATE TABLE IF NOT EXISTS units (id BIGSERIAL PRIMARY KEY, " +
                                RECORD_TABLE_BODY +
                                ");"
                                "CREATE INDEX IF NOT EXISTS units_epoch_ms ON units (epoch_ms);";
        if (auto made = execute(connection, sql); !made) return rollback(made.error());
    }
    // Also reached when the schema was there already: it then just ends the transaction and frees
    // the lock.
    return execute(connection, "COMMIT");
}

// Keeps NULL apart from empty text; PQgetvalue alone returns an empty string for both.
std::optional<std::string> field(const PGresult* result, int row, int column) {
    if (PQgetisnull(result, row, column) != 0) return std::nullopt;
    return std::string(PQgetvalue(result, row, column),
                       static_cast<std::size_t>(PQgetlength(result, row, column)));
}

}  // namespace

// $1 keeps what stands before the password: "user:pw@" becomes "user:***@", and "?password=pw&x=1"
// becomes "?password=***&x=1".
std::string withoutPassword(const std::string& uri) {
    static const std::regex inAuthority(R"(^([a-zA-Z]+://[^:/@?]*):[^@/?]*@)");
    static const std::regex inQuery(R"(([?&]password=)[^&]*)");
    std::string shown = std::regex_replace(uri, inAuthority, "$1:***@");
    return std::regex_replace(shown, inQuery, "$1***");
}

// Here the groups capture the password itself, which is then sought in the message as plain text,
// so regex characters in it have no special meaning.
std::string withoutPassword(const std::string& message, const std::string& uri) {
    static const std::regex inAuthority(R"(^[a-zA-Z]+://[^:/@?]*:([^@/?]*)@)");
    static const std::regex inQuery(R"([?&]password=([^&]*))");
    std::string shown = message;
    for (const auto* pattern : {&inAuthority, &inQuery}) {
        std::smatch found;
        // An empty password must be passed over: find() matches it everywhere and each replacement
        // lengthens the text, so the loop would not end.
        if (!std::regex_search(uri, found, *pattern) || found[1].length() == 0) continue;
        const std::string password = found[1].str();
        // The search resumes behind the three stars just written; a password of "*" would
        // otherwise be found in its own replacement for ever.
        for (auto at = shown.find(password); at != std::string::npos;
             at = shown.find(password, at + 3)) {
            shown.replace(at, password.size(), "***");
        }
    }
    return shown;
}

// Defined here because the header only forward-declares pg_conn and does not include libpq.
void PostgresRecords::Closer::operator()(pg_conn* connection) const { PQfinish(connection); }

PostgresRecords::PostgresRecords(std::string shownName, Handle connection)
    : m_name(std::move(shownName)), m_connection(std::move(connection)) {}

// Each early return after connecting also closes the connection, through the Handle. With `create`
// false nothing is written, and a missing schema is an error.
Result<std::unique_ptr<PostgresRecords>> PostgresRecords::open(const std::string& uri,
                                                               bool create) {
    // The URI is expanded in place of "dbname"; whatever it sets itself wins over the defaults
    // given before it.
    const std::array<const char*, 5> keys = {"connect_timeout", "options",
                                             "fallback_application_name", "dbname", nullptr};
    const std::array<const char*, 5> values = {CONNECT_TIMEOUT_SECONDS, SESSION_OPTIONS,
                                               "vornix-conf", uri.c_str(), nullptr};
    // The last argument, 1, is what makes libpq expand the URI given as "dbname".
    Handle connection(PQconnectdbParams(keys.data(), values.data(), 1));
    // Null only when libpq could not allocate the connection; a refused connection is an object in
    // a bad state that holds the message.
    if (!connection) return fail("out of memory");
    if (PQstatus(connection.get()) != CONNECTION_OK) {
        // libpq quotes a URI it cannot parse, password and all.
        return fail(withoutPassword(oneLine(PQerrorMessage(connection.get())), uri));
    }
    // The server's notices ("terminating connection ...") would go to stderr past the tool's
    // one-line messages; a failure they announce comes back as an error of its own.
    PQsetNoticeProcessor(
        connection.get(), [](void*, const char*) {}, nullptr);
    if (create) {
        if (auto made = createSchema(connection.get()); !made) return made.error();
    } else {
        auto version = schemaVersion(connection.get());
        if (!version) return version.error();
        if (*version == 0) return fail("not a record database (no schema)");
        if (auto known = checkSchemaVersion(*version); !known) return known.error();
    }
    return std::make_unique<PostgresRecords>(withoutPassword(uri), std::move(connection));
}

// Values travel as text parameters, not inside the SQL, so quotes in them need no escaping. No
// types are given: the server takes each from its column.
Result<void> PostgresRecords::append(const UnitRecord& record) {
    const std::string unit = std::to_string(record.unit);
    const std::string epoch = std::to_string(record.epochMs);
    const std::string battery = record.batteryRaw ? std::to_string(*record.batteryRaw) : "";
    const auto text = [](const std::optional<std::string>& value) {
        return value ? value->c_str() : nullptr;
    };
    // The server keeps UTF-8 only; texts from outside may hold any bytes (a revision, a path).
    const auto stored = [](const std::optional<std::string>& value) {
        return value ? std::optional(markedText(*value)) : std::nullopt;
    };
    // The converted texts are named locals because `values` holds only pointers to their
    // characters, which must last through both attempts.
    const std::string station = markedText(record.station);
    const std::string port = markedText(record.port);
    const std::string revision = markedText(record.revision);
    const std::optional<std::string> vendor =
        record.usb ? stored(record.usb->vendorId) : std::nullopt;
    const std::optional<std::string> product =
        record.usb ? stored(record.usb->productId) : std::nullopt;
    const std::optional<std::string> serial =
        record.usb ? stored(record.usb->serial) : std::nullopt;
    const std::optional<std::string> reason = stored(record.reason);
    // In the order of RECORD_COLUMNS, from $1 for unit to $15 for motor_test. A null pointer is
    // stored as NULL.
    const std::array<const char*, RECORD_COLUMN_COUNT> values = {
        unit.c_str(),
        record.time.c_str(),
        epoch.c_str(),
        station.c_str(),
        port.c_str(),
        text(vendor),
        text(product),
        text(serial),
        revision.c_str(),
        record.batteryRaw ? battery.c_str() : nullptr,
        record.passed ? "PASS" : "FAIL",
        text(reason),
        record.before.c_str(),
        record.after.c_str(),
        text(record.motorTest),
    };
    const std::string sql = std::string("INSERT INTO units (") + RECORD_COLUMNS +
                            ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, "
                            "$14, $15)";
    // Outside a transaction the INSERT is committed by the time the server answers. A
    // connection that broke since the last unit (a restarted server) is made again once.
    for (int attempt = 0;; ++attempt) {
        const Answer result(PQexecParams(m_connection.get(), sql.c_str(), RECORD_COLUMN_COUNT,
                                         nullptr, values.data(), nullptr, nullptr, 0));
        if (succeeded(result)) return ok();
        // Read before PQreset, which replaces the connection's message: when reconnecting fails,
        // the caller still learns why the INSERT did.
        Error error = errorOf(m_connection.get(), result);
        // With the connection still up, the server refused the statement itself, so it is not sent
        // again.
        if (attempt > 0 || PQstatus(m_connection.get()) == CONNECTION_OK) return error;
        PQreset(m_connection.get());
        if (PQstatus(m_connection.get()) != CONNECTION_OK) return error;
    }
}

// Each filter that is set adds a condition. For passed true and sinceEpochMs 5000 the SQL gains "
// AND result = $1 AND epoch_ms >= $2", with "PASS" and "5000" as parameters; with no filter,
// "WHERE true" selects every row.
Result<std::vector<UnitRecord>> PostgresRecords::list(const RecordFilter& filter) {
    std::string sql = std::string("SELECT ") + RECORD_COLUMNS + " FROM units WHERE true";
    std::vector<std::string> parameters;
    const auto add = [&](const char* condition, std::string value) {
        parameters.push_back(std::move(value));
        sql += std::string(" AND ") + condition + " $" + std::to_string(parameters.size());
    };
    if (filter.passed) add("result =", *filter.passed ? "PASS" : "FAIL");
    // Marked as append() marks it, so that the comparison is with the stored form.
    if (filter.station) add("station =", markedText(*filter.station));
    if (filter.sinceEpochMs) add("epoch_ms >=", std::to_string(*filter.sinceEpochMs));
    // The key settles the order of records from the same millisecond.
    sql += " ORDER BY epoch_ms, id";
    std::vector<const char*> values;
    values.reserve(parameters.size());
    // Pointers are taken after the last push_back, as growth of `parameters` may move the strings.
    for (const auto& p : parameters) values.push_back(p.c_str());
    const Answer result(PQexecParams(m_connection.get(), sql.c_str(),
                                     static_cast<int>(values.size()), nullptr, values.data(),
                                     nullptr, nullptr, 0));
    if (!succeeded(result)) return errorOf(m_connection.get(), result);

    std::vector<UnitRecord> records;
    const PGresult* rows = result.get();
    for (int row = 0; row < PQntuples(rows); ++row) {
        UnitRecord r;
        // Column numbers are positions in RECORD_COLUMNS, counted from 0.
        r.unit = std::stoull(field(rows, row, 0).value_or("0"));
        r.time = field(rows, row, 1).value_or("");
        r.epochMs = std::stoll(field(rows, row, 2).value_or("0"));
        // Undoes markedText() for the columns append() marked; time, before, after and motor_test
        // are read as they were sent.
        const auto bytes = [&](int column) {
            return bytesOfMarkedText(field(rows, row, column).value_or(""));
        };
        r.station = bytes(3);
        r.port = bytes(4);
        // usb_vendor decides whether there is a USB identity; a NULL product or serial beside it
        // is read as empty text.
        if (field(rows, row, 5)) r.usb = UsbIdentity{bytes(5), bytes(6), bytes(7)};
        r.revision = bytes(8);
        if (auto battery = field(rows, row, 9)) {
            r.batteryRaw = static_cast<std::uint16_t>(std::stoul(*battery));
        }
        r.passed = field(rows, row, 10) == "PASS";
        if (field(rows, row, 11)) r.reason = bytes(11);
        r.before = field(rows, row, 12).value_or("");
        r.after = field(rows, row, 13).value_or("");
        r.motorTest = field(rows, row, 14);
        records.push_back(std::move(r));
    }
    return records;
}

}  // namespace vornix
