// provision: puts the six settings of a profile (a backup file) on one unit, or with --wait on
// the units as they are plugged in (--jobs of them at once, see Station), and says PASS or FAIL
// for each; --record keeps one record per unit. Everything is checked before a port is opened: the
// profile and the record file (exit 2), then the access code (exit 4). Main thread only.
#include <sys/stat.h>

#include <cerrno>

#include "cli/AccessCodeInput.h"
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/ProvisionLog.h"
#include "cli/ProvisionUnit.h"
#include "cli/RecordSinks.h"
#include "cli/Session.h"
#include "cli/Station.h"
#include "device/SettingsFile.h"
#include "records/PostgresRecords.h"
#include "records/RecordStores.h"

namespace vornix::cli {

int runProvision(const Options& options) {
    const auto loaded = readSettingsFile(*options.file);
    if (!loaded) return fail(EXIT_USAGE, *options.file + ": " + loaded.message());
    const auto& content = loaded.value();
    const Profile profile{content.settings, content.motorTest};

    if (options.extra.record) {
        if (const auto usable = checkRecordTarget(*options.extra.record, *options.file); !usable) {
            return fail(EXIT_USAGE, "cannot write the record " +
                                        withoutPassword(*options.extra.record) + ": " +
                                        usable.message());
        }
    }
    // A profile holds all six settings, the advanced ones too.
    if (const int status = requireAccessCode(options.accessCodeStdin); status != EXIT_OK)
        return status;

    // Made only now: a run refused before this leaves no record file behind.
    std::unique_ptr<RecordSink> record;
    std::optional<std::string> madeFile;
    if (options.extra.record) {
        struct stat existing {};
        if (recordKindOf(*options.extra.record) != RecordKind::Postgres &&
            ::lstat(options.extra.record->c_str(), &existing) != 0 && errno == ENOENT) {
            madeFile = *options.extra.record;
        }
        auto opened = openRecordSink(*options.extra.record);
        if (!opened) {
            return fail(EXIT_USAGE, "cannot write the record " +
                                        withoutPassword(*options.extra.record) + ": " +
                                        opened.message());
        }
        record = std::move(opened).value();
    }
    UnitLog log(std::move(record), options.extra.station.value_or(hostName()), madeFile);
    if (options.extra.wait) {
        return runStation({options.port, options.extra.jobs, options.extra.units}, profile, log);
    }
    Session session(options.port);
    if (const int status = connectSession(session, options); status != EXIT_OK) return status;
    const UnitOutcome outcome = provisionUnit(session, profile);
    session.finish();
    log.add(1, outcome);
    return log.exitStatus();
}

}  // namespace vornix::cli
