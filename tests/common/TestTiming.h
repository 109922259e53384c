// The pace the tests run the tool at: every time-out, pause and period of the link at a fraction
// of the device's own, so that a scan, a keep-alive, a loss or a return takes a fraction of a
// second. A reply is still allowed a quarter of a second (half a second in the sanitized builds)
// so that a loaded machine with two cores never misses one. The in-process device managers take
// testTiming() at creation; the programs run as children take the same through
// VORNIX_TEST_TIME_SCALE (testTimeEnvironment()).
#pragma once

#include <map>
#include <string>

#include "link/ProcessTiming.h"
#include "link/Timing.h"

namespace vornix::test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr const char* TEST_TIME_SCALE = "0.5";
#else
inline constexpr const char* TEST_TIME_SCALE = "0.25";
#endif

// Half the device's own: for a test whose replies are slowed on purpose to most of the time a
// reply is allowed, so that what is left of it still covers a loaded machine's stalls.
inline constexpr const char* ROOMY_TIME_SCALE = "0.5";

// Twice the device's own: for a test that must act while a slowed reply is still on its way,
// so that a loaded machine's stalls fit in the wait as well.
inline constexpr const char* SLOW_TIME_SCALE = "2";

inline Timing timingAt(const char* scale) { return Timing{}.scaled(*parseTimeScale(scale)); }
inline Timing testTiming() { return timingAt(TEST_TIME_SCALE); }

// The environment entry that gives a child program the same timing.
inline std::pair<std::string, std::string> testTimeEnvironment(
    const char* scale = TEST_TIME_SCALE) {
    return {TEST_TIME_SCALE_VARIABLE, scale};
}

}  // namespace vornix::test
