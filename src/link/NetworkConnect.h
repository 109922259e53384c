// Reaching a network port: the host name resolved, each of its addresses tried in turn until
// one connects, all within one time-out. The socket is non-blocking and close-on-exec, sends
// each frame at once (no delay for coalescing) and has the system's keep-alive on. Any thread;
// blocks for at most the time-out (a name lookup the resolver makes slow may take longer).
#pragma once

#include <chrono>
#include <string>

#include "link/NetworkAddress.h"
#include "support/Result.h"
#include "support/UniqueFd.h"

namespace vornix {

// The connected socket, or why there is none, for a person ("connection refused", "no such
// host", "timed out after 1000 ms", ...) and as an errno value (EHOSTUNREACH for a name that
// does not resolve).
Result<UniqueFd> connectToNetworkPort(const NetworkAddress& address,
                                      std::chrono::milliseconds timeout);

}  // namespace vornix
