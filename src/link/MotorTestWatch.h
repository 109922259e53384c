// The watch over a running motor test while the keep-alive is off: the test's monitor frames
// show the device alive; a silence of the timing's silence check is checked with a battery
// read; the test is over at its second pass end, or after the silence limit without a monitor
// frame. Used by the connection's supervisor (its thread) and the read thread that hands on the
// monitor frames.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

#include "link/Timing.h"

namespace vornix {

class MotorTestWatch {
public:
    using Clock = std::chrono::steady_clock;

    explicit MotorTestWatch(const Timing& timing) : m_timing(timing) {}

    void started();
    // The link ended: no test runs on the next one.
    void ended();
    // A monitor frame came; true when it ended the test (its second pass end).
    bool noteFrame(bool passEnd);

    // While the keep-alive is off, when the link is to be checked next: absent while no test
    // runs (the caller's own reads watch the link). `over` is set when the silence limit has
    // ended the test now (the keep-alive then takes over from `lastCheck`).
    std::optional<Clock::time_point> nextCheck(Clock::time_point lastCheck, bool& over);

private:
    const Timing m_timing;
    std::mutex m_mutex;  // guards the three fields below
    bool m_running = false;
    int m_passEnds = 0;
    Clock::time_point m_lastFrame{};
};

}  // namespace vornix
