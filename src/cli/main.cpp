// vornix-conf: the command-line companion of the window, for scripts, production lines and SSH.
#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/Diagnostics.h"
#include "cli/Session.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
    using namespace vornix::cli;
    const auto parsed = parseArguments(argc, argv, std::cout, std::cerr);
    if (!parsed.options) return parsed.exitStatus;
    routeDiagnostics(parsed.options->verbose);
    const int status = runCommand(*parsed.options);
    if (Session::leftThreadsRunning()) {
        // A scan thread that did not end must not meet the static destructors.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
