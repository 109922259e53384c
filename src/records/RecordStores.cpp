#include "records/RecordStores.h"

#include "records/PostgresRecords.h"
#include "records/SqliteRecords.h"

namespace vornix {

namespace {

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

template <typename Store>
std::variant<std::unique_ptr<RecordSink>, std::string> asSink(
    std::variant<std::unique_ptr<Store>, std::string> opened) {
    if (auto* error = std::get_if<std::string>(&opened)) return *error;
    return std::unique_ptr<RecordSink>(std::move(std::get<std::unique_ptr<Store>>(opened)));
}

}  // namespace

RecordKind recordKindOf(const std::string& target) {
    if (target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0) {
        return RecordKind::Postgres;
    }
    if (endsWith(target, ".db") || endsWith(target, ".sqlite")) return RecordKind::Sqlite;
    return RecordKind::JsonLines;
}

std::variant<std::unique_ptr<RecordSink>, std::string> openRecordDatabase(const std::string& target,
                                                                          bool create) {
    switch (recordKindOf(target)) {
        case RecordKind::Sqlite:
            return asSink(SqliteRecords::open(target, create));
        case RecordKind::Postgres:
            return asSink(PostgresRecords::open(target, create));
        case RecordKind::JsonLines:
            break;
    }
    return std::string("not a database");
}

}  // namespace vornix
