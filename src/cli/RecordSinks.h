// Where provision's --record and the records command's SOURCE lead: a JSON-lines file, an SQLite
// database (.db, .sqlite) or a PostgreSQL server (postgresql://). Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "records/UnitRecord.h"

namespace vornix::cli {

// For provision, before the access code is asked for and before anything is created: whether
// the record can go to `target`. A file (JSON lines or SQLite) must be what backup may write, a
// regular file or a new name in an existing folder, that this user may write, and not the
// profile `profile` itself.
Result<void> checkRecordTarget(const std::string& target, const std::string& profile);
// For provision: opened (a database connected, its schema made) before any port is, and only
// once the run may go on (checkRecordTarget and the access code), so that a refused run leaves no
// file behind.
Result<std::unique_ptr<RecordSink>> openRecordSink(const std::string& target);
// For a listing: a file or database that must exist already.
Result<std::unique_ptr<RecordSink>> openRecordSource(const std::string& source);

// The station's name when --station is not given: the host name.
std::string hostName();

}  // namespace vornix::cli
