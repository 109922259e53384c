// The commands that save settings: set (from the arguments) and restore (from a backup file).
// Everything is checked before anything is opened: the arguments or the file (exit 2), then the
// access code when an advanced setting is among them (exit 4).
#include <vector>

#include "cli/AccessCodeInput.h"
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/JsonOutput.h"
#include "cli/Output.h"
#include "cli/Session.h"
#include "cli/SettingNames.h"
#include "device/SettingsFile.h"

namespace vornix::cli {

namespace {

// Every save is attempted, as the window does, whatever the earlier ones gave, until the
// connection the command began on is lost: the rest are then not sent at all (not to the same
// device found again either).
int saveAll(const Options& options, const std::vector<SettingAssignment>& assignments) {
    bool needsCode = false;
    for (const auto& a : assignments) needsCode = needsCode || a.setting->advanced;
    if (needsCode) {
        if (const int status = requireAccessCode(options.accessCodeStdin); status != EXIT_OK) {
            return status;
        }
    }
    Session session(options.port);
    if (const int status = connectSession(session, options); status != EXIT_OK) return status;
    bool lost = false;
    SaveReport report;
    for (const auto& a : assignments) {
        lost = lost || session.connectionLost();
        ExchangeOutcome exchange = ExchangeOutcome::NotSent;
        const bool saved = !lost && session.device().saveSetting(a.setting->id, a.value,
                                                                 session.connection(), &exchange);
        // A save that was never written is not sent, whatever the reason: the connection
        // ended before it, or the port refused the write.
        lost = lost || (!saved && exchange == ExchangeOutcome::NotSent);
        // A save that failed may be the first sign of a pulled cable (the scan loop notices
        // only at its next keep-alive): a battery read on the same connection tells.
        const bool lostNow =
            !saved && !lost &&
            (session.connectionLost() || !session.device().readVBatt(session.connection()));
        auto& list = saved ? report.saved : lost ? report.notSent : report.notConfirmed;
        list.emplace_back(a.setting->name);
        if (!options.json) {
            printLine(std::string(a.setting->name) + "=" + std::to_string(a.value) +
                      (saved  ? " saved"
                       : lost ? " not sent"
                              : " not confirmed"));
        }
        lost = lost || lostNow;
    }
    if (options.json) printLine(saveReportJson(report));
    if (!report.notSent.empty()) {
        return fail(EXIT_DEVICE_FAILED, "device lost: " + std::to_string(report.notSent.size()) +
                                            " of " + std::to_string(assignments.size()) +
                                            " settings not sent");
    }
    if (report.notConfirmed.empty()) return EXIT_OK;
    // A loss that cut off the last save leaves nothing unsent, but is still the reason when the
    // link has really ended (not merely a late battery read after a late echo).
    const bool linkEnded = lost && (session.connectionLost() || session.waitForLinkEnd());
    return fail(EXIT_DEVICE_FAILED, std::string(linkEnded ? "device lost: " : "") +
                                        std::to_string(report.notConfirmed.size()) + " of " +
                                        std::to_string(assignments.size()) +
                                        " settings not confirmed by the device");
}

}  // namespace

int runSet(const Options& options) {
    std::vector<SettingAssignment> assignments;
    for (const auto& argument : options.assignments) {
        auto parsed = parseAssignment(argument);
        if (!parsed) return fail(EXIT_USAGE, parsed.message());
        assignments.push_back(parsed.value());
    }
    return saveAll(options, assignments);
}

int runRestore(const Options& options) {
    const auto read = readSettingsFile(*options.file);
    if (!read) return fail(EXIT_USAGE, *options.file + ": " + read.message());
    const auto& content = read.value();
    std::vector<SettingAssignment> assignments;
    for (const auto& info : settingTable()) {
        assignments.push_back({&info, settingValue(content.settings, info.id)});
    }
    return saveAll(options, assignments);
}

}  // namespace vornix::cli
