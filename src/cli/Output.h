// Writing the command's results to standard output, one line at a time, flushed at once so that
// a script reading a pipe (watch, motor-test) sees each reading as it comes. Main thread only.
#pragma once

#include <string>

namespace vornix::cli {

void printLine(const std::string& line);

}  // namespace vornix::cli
