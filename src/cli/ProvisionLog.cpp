/*
 * Turns each finished unit into a stored record and a printed line under one lock, and folds the
 * results into flags that later decide the exit status and whether the record file is kept. Each
 * flag changes once at most, so a single failed unit or append settles the exit status for the
 * whole run.
 */
#include "cli/ProvisionLog.h"

#include <unistd.h>

#include "cli/ExitStatus.h"
#include "cli/Output.h"

namespace vornix::cli {

UnitLog::UnitLog(std::unique_ptr<RecordSink> record, std::string station,
                 std::optional<std::string> madeFile)
    : m_record(std::move(record)), m_station(std::move(station)), m_madeFile(std::move(madeFile)) {}

UnitLog::~UnitLog() {
    m_record.reset();  // closed first: SQLite keeps its file open
    // One successful append is enough to keep the file, even when later ones failed.
    if (m_madeFile && !m_recordWritten) ::unlink(m_madeFile->c_str());
}

bool UnitLog::add(std::uint64_t unit, const UnitOutcome& outcome) {
    std::lock_guard lock(m_mutex);
    if (outcome.failure) m_allPassed = false;
    bool recorded = true;
    if (m_record != nullptr) {
        if (const auto appended = m_record->append(unitRecord(unit, outcome, m_station));
            !appended) {
            fail(EXIT_DEVICE_FAILED, "cannot write the record " + printable(m_record->name()) +
                                         ": " + appended.message());
            m_recordFailed = true;
            recorded = false;
        } else {
            m_recordWritten = true;
        }
    }
    printLine(unitLine(unit, outcome));
    return recorded;
}

int UnitLog::exitStatus() const {
    std::lock_guard lock(m_mutex);
    return m_allPassed && !m_recordFailed ? EXIT_OK : EXIT_DEVICE_FAILED;
}

}  // namespace vornix::cli
