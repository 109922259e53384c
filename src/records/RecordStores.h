// Which kind of record a --record target or a records SOURCE names, and opening it: a path
// ending in .db or .sqlite is an SQLite database, a postgresql:// (or postgres://) URI a
// PostgreSQL server; anything else is a JSON-lines file, which the command-line tool keeps
// itself. No Qt.
#pragma once

#include <memory>
#include <string>

#include "records/UnitRecord.h"

namespace vornix {

enum class RecordKind { JsonLines, Sqlite, Postgres };

RecordKind recordKindOf(const std::string& target);

// Opens a database target (not a JSON-lines file); `create` false for a listing.
Result<std::unique_ptr<RecordSink>> openRecordDatabase(const std::string& target, bool create);

}  // namespace vornix
