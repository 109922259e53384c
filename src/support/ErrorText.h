#pragma once

#include <string>

namespace vornix {

// The system's text for an errno value. Unlike std::strerror it shares no buffer between
// threads, so a message built on the read thread never shows another thread's error.
std::string errorText(int error);

}  // namespace vornix
