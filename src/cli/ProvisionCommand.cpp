// provision: puts the six settings of a profile (a backup file) on one unit, or with --wait on
// unit after unit as they are plugged in, and says PASS or FAIL for each; --record keeps one
// JSON line per unit. Everything is checked before a port is opened: the profile and the record
// file (exit 2), then the access code (exit 4). Main thread only.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <set>

#include "cli/AccessCodeInput.h"
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/Interruption.h"
#include "cli/Output.h"
#include "cli/Ports.h"
#include "cli/ProvisionUnit.h"
#include "cli/RecordSinks.h"
#include "cli/Session.h"
#include "device/SettingsFile.h"
#include "link/Globals.h"
#include "link/PortFolderWatcher.h"
#include "link/PortFolders.h"
#include "records/PostgresRecords.h"
#include "support/ErrorText.h"

namespace vornix::cli {

namespace {

using namespace std::chrono_literals;

constexpr auto IDLE_WAIT = 1h;  // any bound: the wait ends at a folder's change or a signal

// Which appearing entries are tried: with --port only that path, else the entries whose own
// name holds the product word (as the scan chooses its candidates).
class PortFilter {
public:
    explicit PortFilter(std::optional<std::string> fixedPort) : m_fixedPort(std::move(fixedPort)) {}
    bool accepts(const std::string& path) const {
        if (m_fixedPort) return path == *m_fixedPort;
        return std::filesystem::path(path).filename().string().find(PRODUCT_WORD) !=
               std::string::npos;
    }
    std::vector<std::string> folders() const {
        if (!m_fixedPort) return get_port_folders();
        const auto parent = std::filesystem::path(*m_fixedPort).parent_path();
        return {parent.empty() ? std::string(".") : parent.string()};
    }

private:
    std::optional<std::string> m_fixedPort;
};

// Counts the units, prints each one's line and appends its record; remembers whether all passed.
class UnitLog {
public:
    UnitLog(RecordSink* record, std::string station)
        : m_record(record), m_station(std::move(station)) {}

    // False when the record could not be written (reported; the run must end). The record
    // goes first (committed, or synced to the disk), then the line; a unit whose record failed
    // still gets its line.
    bool add(const UnitOutcome& outcome) {
        ++m_units;
        if (outcome.failure) m_allPassed = false;
        if (m_record != nullptr) {
            if (const auto error = m_record->append(unitRecord(m_units, outcome, m_station))) {
                fail(EXIT_DEVICE_FAILED,
                     "cannot write the record " + printable(m_record->name()) + ": " + *error);
                m_recordFailed = true;
            }
        }
        printLine(unitLine(m_units, outcome));
        return !m_recordFailed;
    }
    std::uint64_t units() const { return m_units; }
    int exitStatus() const { return m_allPassed && !m_recordFailed ? EXIT_OK : EXIT_DEVICE_FAILED; }

private:
    RecordSink* m_record;
    std::string m_station;
    std::uint64_t m_units = 0;
    bool m_allPassed = true;
    bool m_recordFailed = false;
};

UnitOutcome provisionPort(const std::string& port, const Profile& profile) {
    Session session(port);
    if (!session.connect()) return unreachableUnit(port, noDeviceMessage(session.scanReport()));
    return provisionUnit(session, profile);
}

// Unit after unit, each port entry as it appears; ends after `units` or at SIGINT, SIGTERM or
// SIGHUP, which are acted on only between units.
int provisionAsPlugged(const Options& options, const Profile& profile, UnitLog& log) {
    const GracefulStop stop;
    const PortFilter filter(options.port);
    PortFolderWatcher watcher(filter.folders());
    if (!watcher.isWatching()) {
        return fail(EXIT_DEVICE_FAILED,
                    std::string("cannot watch the port folders: ") + errorText(errno));
    }
    std::deque<std::string> waiting;
    std::set<std::string> handled;  // tried in this run, and its entry has not gone since
    const auto consider = [&](const std::string& path) {
        if (filter.accepts(path) && !handled.contains(path) &&
            std::find(waiting.begin(), waiting.end(), path) == waiting.end()) {
            waiting.push_back(path);
        }
    };
    for (const auto& path : watcher.presentEntries()) consider(path);

    for (;;) {
        for (const auto& change : watcher.takeChanges()) {
            if (change.present) {
                consider(change.path);
            } else {
                handled.erase(change.path);
                std::erase(waiting, change.path);
            }
        }
        if (stop.signal() != 0) return log.exitStatus();
        if (!waiting.empty()) {
            const std::string port = waiting.front();
            waiting.pop_front();
            handled.insert(port);
            if (!log.add(provisionPort(port, profile))) return log.exitStatus();
            if (options.extra.units && log.units() >= *options.extra.units) return log.exitStatus();
            continue;
        }
        // Nothing to do until a folder changes: the wait has no reason to end before.
        if (stop.waitFor(IDLE_WAIT, watcher.fd()) == GracefulStop::Wake::OutputClosed) {
            throwOutputClosed();
        }
    }
}

}  // namespace

int runProvision(const Options& options) {
    const auto loaded = readSettingsFile(*options.file);
    if (const auto* message = std::get_if<std::string>(&loaded)) {
        return fail(EXIT_USAGE, *options.file + ": " + *message);
    }
    const auto& content = std::get<SettingsFileContent>(loaded);
    const Profile profile{content.settings, content.motorTest};

    if (options.extra.record) {
        if (const auto refusal = checkRecordTarget(*options.extra.record, *options.file)) {
            return fail(EXIT_USAGE, "cannot write the record " +
                                        withoutPassword(*options.extra.record) + ": " + *refusal);
        }
    }
    // A profile holds all six settings, the advanced ones too.
    if (const int status = requireAccessCode(options.accessCodeStdin); status != EXIT_OK)
        return status;

    // Made only now: a run refused before this leaves no record file behind.
    std::unique_ptr<RecordSink> record;
    if (options.extra.record) {
        auto opened = openRecordSink(*options.extra.record);
        if (const auto* error = std::get_if<std::string>(&opened)) {
            return fail(EXIT_USAGE, "cannot write the record " +
                                        withoutPassword(*options.extra.record) + ": " + *error);
        }
        record = std::move(std::get<std::unique_ptr<RecordSink>>(opened));
    }
    UnitLog log(record.get(), options.extra.station.value_or(hostName()));
    if (options.extra.wait) return provisionAsPlugged(options, profile, log);
    Session session(options.port);
    if (const int status = connectSession(session, options); status != EXIT_OK) return status;
    const UnitOutcome outcome = provisionUnit(session, profile);
    session.finish();
    log.add(outcome);
    return log.exitStatus();
}

}  // namespace vornix::cli
