#include "cli/ExitStatus.h"

#include <unistd.h>

#include <cstdio>

#include "cli/Output.h"

namespace vornix::cli {

int fail(int status, const std::string& message) {
    std::fflush(stdout);  // what the command printed so far comes first
    // A message may quote the device, a port name or a file name: it stays one harmless line.
    const std::string line = "vornix-conf: " + printable(message) + "\n";
    // one write, so the line never interleaves with a log line of another thread
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
    return status;
}

}  // namespace vornix::cli
