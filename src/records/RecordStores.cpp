/*
 * Sorts a record target by its text alone, without touching the file system or a server, and opens
 * the matching database behind the common RecordSink interface.
 */
#include "records/RecordStores.h"

#include <algorithm>
#include <cctype>

#include "records/PostgresRecords.h"
#include "records/SqliteRecords.h"

namespace vornix {

namespace {

// `end` in lower case; the text's letters in either case (LINE3.DB is a database too).
bool endsWithAnyCase(const std::string& text, const std::string& end) {
    // Without this check, the iterator below would start before a shorter text.
    if (text.size() < end.size()) return false;
    return std::equal(
        end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
        [](char wanted, char c) { return wanted == std::tolower(static_cast<unsigned char>(c)); });
}

// Moves ownership from the concrete store to a RecordSink pointer; an error passes through
// unchanged.
template <typename Store>
Result<std::unique_ptr<RecordSink>> asSink(Result<std::unique_ptr<Store>> opened) {
    if (!opened) return opened.error();
    return std::unique_ptr<RecordSink>(std::move(opened).value());
}

}  // namespace

RecordKind recordKindOf(const std::string& target) {
    // The scheme is tested first, so a server URI ending in ".db" is still Postgres. It must be in
    // lower case, unlike the endings.
    if (target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0) {
        return RecordKind::Postgres;
    }
    if (endsWithAnyCase(target, ".db") || endsWithAnyCase(target, ".sqlite"))
        return RecordKind::Sqlite;
    return RecordKind::JsonLines;
}

Result<std::unique_ptr<RecordSink>> openRecordDatabase(const std::string& target, bool create) {
    switch (recordKindOf(target)) {
        case RecordKind::Sqlite:
            return asSink(SqliteRecords::open(target, create));
        case RecordKind::Postgres:
            return asSink(PostgresRecords::open(target, create));
        case RecordKind::JsonLines:
            break;
    }
    return fail("not a database");
}

}  // namespace vornix
