/*
 * Runs a motor test as a single loop: take the queued readings, record them and pass them to the
 * callback, then check for a lost device, then the deadline, then wait for more. Readings come
 * first, so a second pass end already queued counts as Done even if the port has gone or time is
 * up. The recorder lives across the rounds.
 */
#include "cli/MotorTestRun.h"

#include <poll.h>

#include <algorithm>

#include "cli/Interruption.h"
#include "cli/Readings.h"
#include "cli/Session.h"
#include "link/Globals.h"

namespace vornix::cli {

namespace {

using namespace std::chrono_literals;

constexpr auto MOTOR_POLL_STEP = 200ms;  // how often the test looks at the port

// Waits up to `step` for a reading; true when one may be there.
bool waitForReading(int readyFd, std::chrono::milliseconds step) {
    pollfd entry{readyFd, POLLIN, 0};
    return ::poll(&entry, 1, static_cast<int>(step.count())) > 0;
}

}  // namespace

MotorTestRun runMotorTest(Session& session, std::chrono::duration<double> timeout,
                          const GracefulStop* stop,
                          const std::function<void(bool passEnd, std::uint16_t value)>& onReading) {
    MotorTestRun run;
    DeviceManager& device = session.device();
    device.enableKeepaliveCheck(false);
    // Turns the check on again on every way out, including an exception from onReading, and even
    // if it was off before the call.
    struct KeepaliveBack {
        DeviceManager& device;
        ~KeepaliveBack() { device.enableKeepaliveCheck(true); }
    } keepaliveBack{device};

    enum { CURRENT = 0, PASS_END = 1 };
    // Made before the test starts, so that its first readings are not missed. The source numbers
    // above follow the order of these events.
    ReadingQueue readings({MonitorMotorEvent, MonitorMotorDoneEvent}, &device);
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout);
    if (!device.startMotorMonitoring(session.connection())) {
        run.end = MotorTestEnd::NotStarted;
        return run;
    }
    MotorTestRecorder recorder;
    for (;;) {
        for (const auto& reading : readings.take()) {
            const auto value = static_cast<std::uint16_t>(reading.value);
            if (reading.source == CURRENT) {
                recorder.addCurrent(value);
            } else {
                recorder.endPass(value);
            }
            onReading(reading.source == PASS_END, value);
            if (recorder.passesEnded() == 2) {
                run.samples = recorder.samples();
                return run;
            }
        }
        // Copied before the exits below, so a test cut short still hands back what it had
        // recorded.
        run.samples = recorder.samples();
        // Gone, or hung up while a new terminal took its name: the test's device is lost.
        if (session.connectionLost()) {
            run.end = MotorTestEnd::Lost;
            return run;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            run.end = MotorTestEnd::TimedOut;
            return run;
        }
        // Rounded up because 0.4 ms cut to 0 would make the wait return at once and the loop spin
        // until the deadline. With 250 ms left the step is 200 ms.
        const auto step = std::min(std::chrono::ceil<std::chrono::milliseconds>(left),
                                   std::chrono::milliseconds(MOTOR_POLL_STEP));
        if (stop == nullptr) {
            waitForReading(readings.readyFd(), step);
            continue;
        }
        const auto wake = stop->waitFor(step, readings.readyFd());
        if (wake == GracefulStop::Wake::Signal) {
            run.end = MotorTestEnd::Signal;
            return run;
        }
        if (wake == GracefulStop::Wake::OutputClosed) {
            run.end = MotorTestEnd::OutputClosed;
            return run;
        }
    }
}

}  // namespace vornix::cli
