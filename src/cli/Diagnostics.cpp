#include "cli/Diagnostics.h"

#include "link/serial.h"
#include "support/Logger.h"

#include <string>
#include <unistd.h>

namespace vornix::cli {

void routeDiagnostics(bool verbose) {
    Logger& logger = Logger::getInstance();
    if (verbose) {
        logger.setLevel(LOG_LEVEL_DEBUG);
        logger.setOutput({});  // the Logger's own stderr output
        // The driver writes some of its diagnostics to stdout, which carries the command's
        // results here; send all of them to stderr instead.
        set_diagnostic_sink([](DiagnosticStream, const std::string& text) {
            [[maybe_unused]] const auto written = ::write(STDERR_FILENO, text.data(), text.size());
        });
    } else {
        logger.setLevel(LOG_LEVEL_NONE);
        logger.setOutput([](const std::string&) {});
        set_diagnostic_sink([](DiagnosticStream, const std::string&) {});
    }
}

}  // namespace vornix::cli
