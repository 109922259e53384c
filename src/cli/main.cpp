// vornix-conf: the command-line companion of the window, for scripts, production lines and SSH.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <sstream>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/Diagnostics.h"
#include "cli/ExitStatus.h"
#include "cli/Interruption.h"
#include "cli/Output.h"
#include "cli/Session.h"
#include "cli/SessionRecording.h"

namespace {

using namespace vornix::cli;

// Every failure ends in one line and an exit status: nothing aborts.
int run(int argc, char** argv) {
    try {
        std::ostringstream help;
        const auto parsed = parseArguments(argc, argv, help, std::cerr);
        printText(help.str());
        if (!parsed.options) return parsed.exitStatus;
        routeDiagnostics(parsed.options->verbose);
        const SessionRecording recording(*parsed.options, argc, argv);
        const int status = runCommand(*parsed.options);
        flushOutput();
        return status;
    } catch (const OutputError& error) {
        return fail(EXIT_DEVICE_FAILED, error.what());
    } catch (const std::exception& error) {
        return fail(EXIT_DEVICE_FAILED, std::string("unexpected failure: ") + error.what());
    } catch (...) {
        return fail(EXIT_DEVICE_FAILED, "unexpected failure");
    }
}

}  // namespace

int main(int argc, char** argv) {
    guardStandardDescriptors();
    // A reader that went away is a write error we report, whatever the parent set for SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    int status = EXIT_DEVICE_FAILED;
    try {
        const SignalWatch signals;
        status = run(argc, argv);
    } catch (const std::exception& error) {
        status = fail(EXIT_DEVICE_FAILED, error.what());
    }
    if (Session::leftThreadsRunning()) {
        // A scan thread that did not end must not meet the static destructors.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
