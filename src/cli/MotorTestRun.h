// One motor test on a connected session, as motor-test and provision run it: starts the test
// with the keep-alive off, hands each reading on as it comes and collects them, and ends after
// the second pass, at the time-out, when the device is lost (its port vanishes or hangs up), or
// (with a GracefulStop) at a signal or when the reader of stdout has gone. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "device/MotorLimits.h"

namespace vornix::cli {

class GracefulStop;
class Session;

enum class MotorTestEnd { Done, NotStarted, TimedOut, Lost, Signal, OutputClosed };

struct MotorTestRun {
    MotorTestEnd end = MotorTestEnd::Done;
    MotorTestSamples samples;
};

// `onReading` gets each reading as it arrives (passEnd: a pass's end, else a current sample).
// Without `stop` a signal does not end the test (provision lets the unit under way finish).
MotorTestRun runMotorTest(Session& session, std::chrono::duration<double> timeout,
                          const GracefulStop* stop,
                          const std::function<void(bool passEnd, std::uint16_t value)>& onReading);

}  // namespace vornix::cli
