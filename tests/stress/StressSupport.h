// The stress tests' knobs; the pieces they share with the other tests (the connected stand-in,
// the event recorder, the process's descriptors and threads) live in tests/common.
#pragma once

#include <cstdlib>

#include "common/EventRecorder.h"
#include "common/ProcessUsage.h"
#include "common/StandIn.h"
#include "common/TestSupport.h"

namespace vornix::test {

// Sanitized builds run the long loops with fewer rounds; the plain build runs them all.
#ifdef VORNIX_STRESS_SANITIZED
inline constexpr int STRESS_SCALE_DIVISOR = 2;
#else
inline constexpr int STRESS_SCALE_DIVISOR = 1;
#endif

// VORNIX_STRESS_ECHO=1 shows the log transcript of a case (quiet by default: floods log a lot).
inline bool echoLog() { return std::getenv("VORNIX_STRESS_ECHO") != nullptr; }

}  // namespace vornix::test
