// Where the log lines and the serial driver's own diagnostics go: with -v both to standard
// error (the Logger at every level), without it nowhere, so that only the tool's one-line
// failure messages reach stderr. Set once on the main thread before the device is opened.
#pragma once

namespace vornix::cli {

void routeDiagnostics(bool verbose);

}  // namespace vornix::cli
