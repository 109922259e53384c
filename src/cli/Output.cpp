#include "cli/Output.h"

#include <cstdio>

namespace vornix::cli {

void printLine(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace vornix::cli
