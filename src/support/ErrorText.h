#pragma once

#include <string>

#include "support/Result.h"

namespace vornix {

// The system's text for an errno value. Unlike std::strerror it shares no buffer between
// threads, so a message built on the read thread never shows another thread's error.
std::string errorText(int error);

// The error of the system call that just failed: "what: <errno's text>", with errno kept. errno
// is read first, before building the text can touch it.
Error failWithErrno(const std::string& what);

}  // namespace vornix
