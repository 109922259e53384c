#include "cli/Diagnostics.h"

#include <unistd.h>

#include <string>
#include <string_view>

#include "cli/Output.h"
#include "link/serial.h"
#include "support/Logger.h"

namespace vornix::cli {

namespace {

// Log lines quote what the device sent: each is written as one line (a line feed inside it
// shows as \x0A) with its control characters made visible, in one write.
void writeSafely(const std::string& text) {
    const bool lineEnd = !text.empty() && text.back() == '\n';
    std::string safe = printable(std::string_view(text).substr(0, text.size() - (lineEnd ? 1 : 0)));
    if (lineEnd) safe += '\n';
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, safe.data(), safe.size());
}

}  // namespace

void routeDiagnostics(bool verbose) {
    Logger& logger = Logger::getInstance();
    if (verbose) {
        logger.setLevel(LOG_LEVEL_DEBUG);
        logger.setOutput(writeSafely);
        // The driver writes some of its diagnostics to stdout, which carries the command's
        // results here; send all of them to stderr instead.
        set_diagnostic_sink([](DiagnosticStream, const std::string& text) { writeSafely(text); });
    } else {
        logger.setLevel(LOG_LEVEL_NONE);
        logger.setOutput([](const std::string&) {});
        set_diagnostic_sink([](DiagnosticStream, const std::string&) {});
    }
}

}  // namespace vornix::cli
