// The motor test as the stand-in runs it: per pass, a series of current samples one period
// apart climbing towards a level below the current limit, then the pass's end with its peak;
// two passes, one each way. Or, for load tests of the tool, a sustained stream: current samples
// at a fixed rate without a pass end, until stopped. Time comes in as an argument; nothing here
// waits. Held by the DeviceModel (under its owner's lock).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vornix::sim {

class MotorSchedule {
public:
    using Clock = std::chrono::steady_clock;

    // The first sample is due one period after `now`.
    void start(Clock::time_point now, std::chrono::milliseconds period);
    // Samples every `interval` from `now` on, with no pass end, until stop().
    void startStream(Clock::time_point now, std::chrono::microseconds interval);
    void stop();
    bool isStreaming() const { return m_step >= 0 && m_streamInterval.count() > 0; }
    // When the next frame is due; absent while no test runs.
    std::optional<Clock::time_point> due() const;
    // The frame now due ("IMEAS: <current>" or "MX:<peak>", LF CR), the schedule moved on by
    // `period`; empty while no test runs. The pace and the limit are read at each step, so a
    // change applies at once.
    std::string step(std::chrono::milliseconds period, int samplesPerPass, std::uint16_t limit);

private:
    int m_step = -1;  // -1: no test running
    Clock::time_point m_next;
    std::uint16_t m_peak = 0;
    std::chrono::microseconds m_streamInterval{0};  // 0: the two passes
};

}  // namespace vornix::sim
