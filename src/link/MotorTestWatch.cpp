#include "link/MotorTestWatch.h"

#include <algorithm>

#include "support/Logger.h"

namespace vornix {

void MotorTestWatch::started() {
    std::lock_guard lock(m_mutex);
    m_running = true;
    m_passEnds = 0;
    m_lastFrame = Clock::now();
}

void MotorTestWatch::ended() {
    std::lock_guard lock(m_mutex);
    m_running = false;
}

bool MotorTestWatch::noteFrame(bool passEnd) {
    std::lock_guard lock(m_mutex);
    m_lastFrame = Clock::now();
    if (!m_running || !passEnd) return false;
    if (++m_passEnds < 2) return false;
    m_running = false;
    return true;
}

std::optional<MotorTestWatch::Clock::time_point> MotorTestWatch::nextCheck(
    Clock::time_point lastCheck, bool& over) {
    over = false;
    std::lock_guard lock(m_mutex);
    if (!m_running) return std::nullopt;
    // A motor test that sends no monitor frame for the silence limit is over (the device
    // missed the command, or has finished without its pass ends reaching us).
    if (Clock::now() - m_lastFrame < m_timing.motorTestSilenceLimit) {
        // A running test shows the device alive; a silent one is checked with a read.
        return std::max(lastCheck, m_lastFrame) + m_timing.motorTestSilenceCheck;
    }
    m_running = false;
    over = true;
    Logger::getInstance().logDebug(
        "SerialManager motor test: No monitor frame for %lld ms, test ended",
        static_cast<long long>(m_timing.motorTestSilenceLimit.count()));
    return lastCheck + m_timing.keepAlivePeriod;
}

}  // namespace vornix
