// The stand-in's simulated sensors as functions of the time since it started: a battery
// draining slowly, a reed sensor toggling, a hand moving in front of the infra-red sensor. Pure
// functions; safe on any thread.
#pragma once

#include <chrono>
#include <cstdint>

namespace vornix::sim {

// Raw battery steps (1/111 V): 1332 (12.0 V) at the start, one step less every 30 s, never
// below 1200 (10.8 V).
std::uint16_t simulatedBattery(std::chrono::steady_clock::duration sinceStart);
// 0 and 1 in turn, two seconds each.
std::uint16_t simulatedReed(std::chrono::steady_clock::duration sinceStart);
// Up and down between about 150 and 850 over 8 s, with a little noise that changes with each
// read (`readNumber` counts the reads from 1).
std::uint16_t simulatedInfraRed(std::chrono::steady_clock::duration sinceStart,
                                unsigned readNumber);

}  // namespace vornix::sim
