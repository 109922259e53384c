// provision's account of its units: each unit's record appended (committed, or synced to the
// disk) and then its "unit K:" line printed, one unit at a time, so that a station's units that
// end together neither interleave their lines nor use a record sink at once. Remembers whether
// every unit passed and every record went in. Any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "cli/ProvisionUnit.h"

namespace vornix::cli {

class UnitLog {
public:
    // `record` may be null (no --record); it must outlive the log.
    UnitLog(RecordSink* record, std::string station);

    // False when the record could not be written (reported; no further unit may start). The
    // unit's line prints either way, after the record. Throws OutputError as printLine does.
    bool add(std::uint64_t unit, const UnitOutcome& outcome);
    int exitStatus() const;

private:
    RecordSink* m_record;
    const std::string m_station;
    mutable std::mutex m_mutex;  // one unit's record and line at a time; guards the flags
    bool m_allPassed = true;
    bool m_recordFailed = false;
};

}  // namespace vornix::cli
