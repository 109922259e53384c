// Where provision's --record and the records command's SOURCE lead: a JSON-lines file, an SQLite
// database (.db, .sqlite) or a PostgreSQL server (postgresql://). Main thread only.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "records/UnitRecord.h"

namespace vornix::cli {

// For provision: opened (a database connected, its schema made) before any port is.
std::variant<std::unique_ptr<RecordSink>, std::string> openRecordSink(const std::string& target);
// For a listing: a file or database that must exist already.
std::variant<std::unique_ptr<RecordSink>, std::string> openRecordSource(const std::string& source);

// The station's name when --station is not given: the host name.
std::string hostName();

}  // namespace vornix::cli
