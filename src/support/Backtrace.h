// The call stack as text, for the two thread loops that catch exceptions and log them.
// Safe on any thread; names need the binary to be linked with -rdynamic.
#pragma once

#include <string>

namespace vornix {

// The current call stack, one frame per line (innermost first).
std::string currentBacktrace();

// For use inside a catch block: the caught exception's what() (or "unknown exception"),
// a line feed, then the call stack of the catching code.
std::string describeCurrentException();

}  // namespace vornix
