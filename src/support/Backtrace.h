// The call stack as text, for the two thread loops that catch exceptions and log them.
// Safe on any thread; names need the binary to be linked with -rdynamic.
#pragma once

#include <string>

namespace vornix {

// The current call stack, one frame per line (innermost first).
std::string currentBacktrace();

// For use inside a catch block: the caught exception's what() (or "unknown exception"), then
// "call stack where it was caught:" and the call stack of the catching code (the stack of the
// throw is gone by then), one frame per line.
std::string describeCurrentException();

}  // namespace vornix
