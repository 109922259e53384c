// The connection check of a network port (doctor, Help > Connection check): the address, its
// name resolved, the connection made, the device's answer to the revision read, in that order;
// the first step that fails says why and the rest are not tried. Keeps nothing open. Any
// thread; takes up to about two reply time-outs.
#pragma once

#include <string>

#include "link/ConnectionCheck.h"
#include "link/Timing.h"

namespace vornix {

// `timing`'s reply time-out bounds the connection and the revision read.
PortCheck checkNetworkPort(const std::string& address, const Timing& timing = {});

}  // namespace vornix
