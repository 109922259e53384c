/*
 * Hands a parsed command line to the function that carries it out, and holds two helpers for
 * commands that talk to a device: one connects the session, the other words a failed settings
 * read. The command's return value passes through runCommand unchanged.
 */
#include "cli/Commands.h"

#include "cli/ExitStatus.h"
#include "cli/Ports.h"
#include "cli/Session.h"

namespace vornix::cli {

int runCommand(const Options& options) {
    switch (options.command) {
        case Command::Ports:
            return runPorts(options);
        case Command::Info:
            return runInfo(options);
        case Command::Get:
            return runGet(options);
        case Command::Set:
            return runSet(options);
        case Command::Watch:
            return runWatch(options);
        case Command::MotorTest:
            return runMotorTest(options);
        case Command::SaveExit:
            return runSaveExit(options);
        case Command::Backup:
            return runBackup(options);
        case Command::Restore:
            return runRestore(options);
        case Command::AccessCodeSet:
            return runAccessCodeSet(options);
        case Command::Provision:
            return runProvision(options);
        case Command::Diff:
            return runDiff(options);
        case Command::Doctor:
            return runDoctor(options);
        case Command::Replay:
            return runReplay(options);
        case Command::Records:
            return runRecords(options);
    }
    // The switch has no default label, so a compiler that warns about switches can name an
    // enumerator left without a case. Such a value ends here with status 2.
    return fail(EXIT_USAGE, "unknown command");
}

int connectSession(Session& session, const Options&) {
    // fail returns the status it is given, so a caller such as runDiff only has to return any
    // nonzero result.
    if (session.connect()) return EXIT_OK;
    return fail(EXIT_NO_DEVICE, noDeviceMessage(session.scanReport()));
}

std::string settingsReadFailure(ExchangeOutcome outcome) {
    return outcome == ExchangeOutcome::NotSent ? "device lost: the settings read was not sent"
                                               : "the device did not answer the settings read";
}

}  // namespace vornix::cli
