#include "sim/MotorSchedule.h"

#include <algorithm>

#include "sim/Replies.h"

namespace vornix::sim {

void MotorSchedule::start(Clock::time_point now, std::chrono::milliseconds period) {
    m_step = 0;
    m_peak = 0;
    m_next = now + period;
    m_streamInterval = std::chrono::microseconds{0};
}

void MotorSchedule::startStream(Clock::time_point now, std::chrono::microseconds interval) {
    m_step = 0;
    m_peak = 0;
    m_streamInterval = std::max(interval, std::chrono::microseconds{1});
    m_next = now + m_streamInterval;
}

void MotorSchedule::stop() {
    m_step = -1;
    m_streamInterval = std::chrono::microseconds{0};
}

std::optional<MotorSchedule::Clock::time_point> MotorSchedule::due() const {
    if (m_step < 0) return std::nullopt;
    return m_next;
}

std::string MotorSchedule::step(std::chrono::milliseconds period, int samplesPerPass,
                                std::uint16_t limit) {
    if (m_step < 0) return {};
    if (isStreaming()) {
        // A motor under a changing load: the current swings between 250 and 450 and back over
        // 400 samples, with a little noise.
        const int phase = m_step % 400;
        const int swing = phase < 200 ? phase : 400 - phase;
        const auto value = static_cast<std::uint16_t>(250 + swing + (m_step * 7) % 11);
        m_step = (m_step + 1) % 400'000;  // wraps at a whole swing: never overflows
        m_next += m_streamInterval;
        return motorSampleFrame(value);
    }
    const int samples = std::max(0, samplesPerPass);
    const int perPass = samples + 1;
    const int pass = m_step / perPass;
    const int index = m_step % perPass;
    std::string frame;
    if (index < samples) {
        // A motor starting up: the current climbs and settles below the limit, a little
        // higher on the way back.
        const int settle = std::max(60, static_cast<int>(limit) * 3 / 5);
        const int current = settle * (index + 1) / perPass + 40 + pass * 15 + (m_step * 7) % 11;
        const auto value = static_cast<std::uint16_t>(current);
        m_peak = std::max(m_peak, value);
        frame = motorSampleFrame(value);
    } else {
        frame = motorPassEndFrame(m_peak);
        m_peak = 0;
    }
    ++m_step;
    if (m_step >= 2 * perPass) {
        m_step = -1;
    } else {
        m_next += period;
    }
    return frame;
}

}  // namespace vornix::sim
