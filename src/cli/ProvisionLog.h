// provision's account of its units: each unit's record appended (committed, or synced to the
// disk) and then its "unit K:" line printed, one unit at a time, so that a station's units that
// end together neither interleave their lines nor use a record sink at once. Remembers whether
// every unit passed and every record went in. Owns the record sink: a record file that the run
// made and wrote no record to (no unit found, a signal before the first) is removed once the
// sink is closed, so that such a run leaves nothing behind. Any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cli/ProvisionUnit.h"

namespace vornix::cli {

class UnitLog {
public:
    // `record` may be null (no --record). `madeFile`: the file the sink made for this run.
    UnitLog(std::unique_ptr<RecordSink> record, std::string station,
            std::optional<std::string> madeFile = std::nullopt);
    ~UnitLog();
    UnitLog(const UnitLog&) = delete;
    UnitLog& operator=(const UnitLog&) = delete;

    // False when the record could not be written (reported; no further unit may start). The
    // unit's line prints either way, after the record. Throws OutputError as printLine does.
    bool add(std::uint64_t unit, const UnitOutcome& outcome);
    int exitStatus() const;

private:
    std::unique_ptr<RecordSink> m_record;
    const std::string m_station;
    const std::optional<std::string> m_madeFile;
    mutable std::mutex m_mutex;  // one unit's record and line at a time; guards the flags
    bool m_allPassed = true;
    bool m_recordFailed = false;
    bool m_recordWritten = false;
};

}  // namespace vornix::cli
