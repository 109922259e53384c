#include "cli/ExitStatus.h"

#include <cstdio>
#include <unistd.h>

namespace vornix::cli {

int fail(int status, const std::string& message) {
    std::fflush(stdout);  // what the command printed so far comes first
    const std::string line = "vornix-conf: " + message + "\n";
    // one write, so the line never interleaves with a log line of another thread
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
    return status;
}

}  // namespace vornix::cli
