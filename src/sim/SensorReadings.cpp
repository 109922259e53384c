/*
 * Derives the readings from the elapsed time by integer arithmetic with no stored state, so equal
 * arguments give equal readings.
 */
#include "sim/SensorReadings.h"

#include <algorithm>

namespace vornix::sim {

using std::chrono::duration_cast;

std::uint16_t simulatedBattery(std::chrono::steady_clock::duration sinceStart) {
    const auto drained = duration_cast<std::chrono::seconds>(sinceStart).count() / 30;
    return static_cast<std::uint16_t>(std::max<long long>(1200, 1332 - drained));
}

std::uint16_t simulatedReed(std::chrono::steady_clock::duration sinceStart) {
    const auto elapsed = duration_cast<std::chrono::seconds>(sinceStart).count();
    return static_cast<std::uint16_t>((elapsed / 2) % 2);
}

std::uint16_t simulatedInfraRed(std::chrono::steady_clock::duration sinceStart,
                                unsigned readNumber) {
    const auto ms = duration_cast<std::chrono::milliseconds>(sinceStart).count() % 8000;
    // At 6 s the triangle is on its way back at 2000, which gives 150 + 350 = 500 before the noise
    // of 0 to 16.
    const long long triangle = ms < 4000 ? ms : 8000 - ms;
    return static_cast<std::uint16_t>(150 + triangle * 700 / 4000 + (readNumber * 13) % 17);
}

}  // namespace vornix::sim
