// The exit statuses of vornix-conf (scripts rely on them) and the one-line failure report on
// standard error. Used on the main thread of the command-line tool only.
#pragma once

#include <string>

namespace vornix::cli {

enum ExitStatus : int {
    EXIT_OK = 0,
    EXIT_DEVICE_FAILED = 1,  // no or invalid reply, save not confirmed, device lost
    EXIT_USAGE = 2,          // nothing was opened or sent
    EXIT_NO_DEVICE = 3,
    EXIT_ACCESS_CODE = 4,  // access code missing or wrong; nothing was sent
    EXIT_DIFFERENT = 5,    // diff: some settings differ from the file
    EXIT_LIMITS = 6,       // motor-test --limits: the test broke a limit
};

// A command ended by SIGINT, SIGTERM or SIGHUP exits with 128 + the signal's number.
constexpr int exitForSignal(int signalNumber) { return 128 + signalNumber; }

// Writes "vornix-conf: MESSAGE" as one line to standard error (control characters in MESSAGE
// written as \xNN) and returns `status`.
int fail(int status, const std::string& message);

}  // namespace vornix::cli
