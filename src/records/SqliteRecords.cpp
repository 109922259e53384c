#include "records/SqliteRecords.h"

#include <sqlite3.h>

#include "records/RecordSchema.h"

namespace vornix {

namespace {

// Another station (or a listing) holding the write lock is waited for this long.
constexpr int BUSY_TIMEOUT_MS = 10000;

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

Error errorOf(sqlite3* db) { return fail(sqlite3_errmsg(db)); }

// Runs statements that return no rows.
Result<void> execute(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return ok();
    Error error = message != nullptr ? fail(message) : errorOf(db);
    sqlite3_free(message);
    return error;
}

Result<Statement> prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) return errorOf(db);
    return Statement(raw);
}

// The schema's version, 0 when the database has none yet.
Result<int> schemaVersion(sqlite3* db) {
    auto found = prepare(db,
                         "SELECT name FROM sqlite_master WHERE type = 'table' AND name = "
                         "'vornix_schema'");
    if (!found) return found.error();
    if (sqlite3_step(found->get()) != SQLITE_ROW) return 0;
    auto read = prepare(db, "SELECT MAX(version) FROM vornix_schema");
    if (!read) return read.error();
    sqlite3_stmt* statement = read->get();
    if (sqlite3_step(statement) != SQLITE_ROW) return errorOf(db);
    return sqlite3_column_int(statement, 0);
}

Result<void> createSchema(sqlite3* db) {
    // IMMEDIATE: a second station starting at the same moment waits here, then finds it made.
    if (auto begun = execute(db, "BEGIN IMMEDIATE"); !begun) return begun;
    const auto rollback = [&](const Error& why) -> Result<void> {
        (void)execute(db, "ROLLBACK");
        return why;
    };
    auto version = schemaVersion(db);
    if (!version) return rollback(version.error());
    if (auto known = checkSchemaVersion(*version); !known) return rollback(known.error());
    if (*version == 0) {
        const std::string sql =
            std::string(
                "CREATE TABLE vornix_schema (version INTEGER NOT NULL);"
                "INSERT INTO vornix_schema (version) VALUES (") +
            std::to_string(RECORD_SCHEMA_VERSION) +
            ");"
            "CREATE TABLE IF NOT EXISTS units (id INTEGER PRIMARY KEY AUTOINCREMENT, " +
            RECORD_TABLE_BODY +
            ");"
            "CREATE INDEX IF NOT EXISTS units_epoch_ms ON units (epoch_ms);";
        if (auto made = execute(db, sql); !made) return rollback(made.error());
    }
    return execute(db, "COMMIT");
}

void bindText(sqlite3_stmt* statement, int index, const std::optional<std::string>& text) {
    if (text) {
        sqlite3_bind_text(statement, index, text->c_str(), static_cast<int>(text->size()),
                          SQLITE_TRANSIENT);
    } else {
        sqlite3_bind_null(statement, index);
    }
}

std::optional<std::string> columnText(sqlite3_stmt* statement, int index) {
    if (sqlite3_column_type(statement, index) == SQLITE_NULL) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
}

}  // namespace

Result<std::unique_ptr<SqliteRecords>> SqliteRecords::open(const std::string& path, bool create) {
    sqlite3* raw = nullptr;
    const int flags = create ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    const int status = sqlite3_open_v2(path.c_str(), &raw, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
    auto records = std::make_unique<SqliteRecords>(path, Handle(raw));  // closes raw either way
    if (status != SQLITE_OK) {
        return raw != nullptr ? errorOf(raw) : fail(sqlite3_errstr(status));
    }
    sqlite3_busy_timeout(raw, BUSY_TIMEOUT_MS);
    if (create) {
        if (auto made = createSchema(raw); !made) return made.error();
        return records;
    }
    auto version = schemaVersion(raw);
    if (!version) return version.error();
    if (*version == 0) return fail("not a record database (no schema)");
    if (auto known = checkSchemaVersion(*version); !known) return known.error();
    return records;
}

void SqliteRecords::Closer::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

SqliteRecords::SqliteRecords(std::string path, Handle db)
    : m_path(std::move(path)), m_db(std::move(db)) {}

Result<void> SqliteRecords::append(const UnitRecord& record) {
    auto prepared =
        prepare(db(), std::string("INSERT INTO units (") + RECORD_COLUMNS +
                          ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
                          "?15)");
    if (!prepared) return prepared.error();
    sqlite3_stmt* statement = prepared->get();
    sqlite3_bind_int64(statement, 1, static_cast<sqlite3_int64>(record.unit));
    bindText(statement, 2, record.time);
    sqlite3_bind_int64(statement, 3, record.epochMs);
    bindText(statement, 4, record.station);
    bindText(statement, 5, record.port);
    bindText(statement, 6, record.usb ? std::optional(record.usb->vendorId) : std::nullopt);
    bindText(statement, 7, record.usb ? std::optional(record.usb->productId) : std::nullopt);
    bindText(statement, 8, record.usb ? std::optional(record.usb->serial) : std::nullopt);
    bindText(statement, 9, record.revision);
    if (record.batteryRaw) {
        sqlite3_bind_int(statement, 10, *record.batteryRaw);
    } else {
        sqlite3_bind_null(statement, 10);
    }
    bindText(statement, 11, std::string(record.passed ? "PASS" : "FAIL"));
    bindText(statement, 12, record.reason);
    bindText(statement, 13, record.before);
    bindText(statement, 14, record.after);
    bindText(statement, 15, record.motorTest);
    // Outside a transaction the INSERT is committed (and synced) by the time it is done.
    if (sqlite3_step(statement) != SQLITE_DONE) return errorOf(db());
    return ok();
}

Result<std::vector<UnitRecord>> SqliteRecords::list(const RecordFilter& filter) {
    std::string sql = std::string("SELECT ") + RECORD_COLUMNS + " FROM units WHERE 1 = 1";
    if (filter.passed) sql += " AND result = ?1";
    if (filter.station) sql += " AND station = ?2";
    if (filter.sinceEpochMs) sql += " AND epoch_ms >= ?3";
    sql += " ORDER BY epoch_ms, id";
    auto prepared = prepare(db(), sql);
    if (!prepared) return prepared.error();
    sqlite3_stmt* statement = prepared->get();
    if (filter.passed) bindText(statement, 1, std::string(*filter.passed ? "PASS" : "FAIL"));
    if (filter.station) bindText(statement, 2, *filter.station);
    if (filter.sinceEpochMs) sqlite3_bind_int64(statement, 3, *filter.sinceEpochMs);

    std::vector<UnitRecord> records;
    for (;;) {
        const int step = sqlite3_step(statement);
        if (step == SQLITE_DONE) break;
        if (step != SQLITE_ROW) return errorOf(db());
        UnitRecord r;
        r.unit = static_cast<std::uint64_t>(sqlite3_column_int64(statement, 0));
        r.time = columnText(statement, 1).value_or("");
        r.epochMs = sqlite3_column_int64(statement, 2);
        r.station = columnText(statement, 3).value_or("");
        r.port = columnText(statement, 4).value_or("");
        if (auto vendor = columnText(statement, 5)) {
            r.usb = UsbIdentity{*vendor, columnText(statement, 6).value_or(""),
                                columnText(statement, 7).value_or("")};
        }
        r.revision = columnText(statement, 8).value_or("");
        if (sqlite3_column_type(statement, 9) != SQLITE_NULL) {
            r.batteryRaw = static_cast<std::uint16_t>(sqlite3_column_int(statement, 9));
        }
        r.passed = columnText(statement, 10) == "PASS";
        r.reason = columnText(statement, 11);
        r.before = columnText(statement, 12).value_or("");
        r.after = columnText(statement, 13).value_or("");
        r.motorTest = columnText(statement, 14);
        records.push_back(std::move(r));
    }
    return records;
}

}  // namespace vornix
