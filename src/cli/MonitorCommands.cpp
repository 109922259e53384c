// The commands that watch live values: watch (a sensor read about once a second, like the
// window's monitoring thread) and motor-test (the device's own readings during the test).
// Both turn the keep-alive battery read off, so they look for a lost device themselves.
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/Output.h"
#include "cli/Readings.h"
#include "cli/Session.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>

namespace vornix::cli {

namespace {

using namespace std::chrono_literals;

constexpr int FAILED_READS_FOR_LOSS = 3;
constexpr auto MOTOR_POLL_STEP = 200ms;  // how often the motor test looks at the port

// SIGINT and SIGTERM are blocked in every thread (the device manager's threads inherit the mask
// from the main thread, which blocks them before creating it) and taken by the main thread
// with sigtimedwait: no work in a handler, no EINTR in the worker threads. They stay blocked
// until the process ends, so a second signal during the shutdown is not fatal either.
sigset_t blockTerminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return set;
}

// Waits up to `wait` for SIGINT or SIGTERM; true when one came.
bool terminationRequested(const sigset_t& set, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left = std::max(deadline - std::chrono::steady_clock::now(),
                                   std::chrono::steady_clock::duration::zero());
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec timeout{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        const int signal = ::sigtimedwait(&set, nullptr, &timeout);
        if (signal > 0) return true;
        if (errno == EAGAIN) return false;  // the time is up
        // EINTR: another signal interrupted the wait; go on with what is left of it
    }
}

}  // namespace

int runWatch(const Options& options) {
    const sigset_t signals = blockTerminationSignals();
    Session session(options.port);
    if (const int status = connectSession(session, options); status != EXIT_OK) return status;
    DeviceManager& device = session.device();
    device.enableKeepaliveCheck(false);

    const bool reed = options.sensor == Sensor::Reed;
    ReadingCatcher catcher(reed ? MonitorReedSensorEvent : MonitorIREvent, "value");
    std::uint64_t readings = 0;
    int failedInRow = 0;
    for (;;) {
        if (terminationRequested(signals, 0ms)) return EXIT_OK;
        if (!session.portPresent()) {
            return fail(EXIT_DEVICE_FAILED, "device lost: " + session.port() + " has vanished");
        }
        if (reed) device.readReedSensor();
        else device.readIR();
        if (const auto value = catcher.take()) {
            printLine(std::to_string(*value));
            failedInRow = 0;
            if (options.count && ++readings >= *options.count) return EXIT_OK;
        } else if (!session.portPresent()) {
            return fail(EXIT_DEVICE_FAILED, "device lost: " + session.port() + " has vanished");
        } else if (++failedInRow >= FAILED_READS_FOR_LOSS) {
            return fail(EXIT_DEVICE_FAILED, "device lost: three reads in a row failed");
        }
        // The window's monitoring thread pauses one period after each read; so do we.
        if (terminationRequested(signals, std::chrono::milliseconds(DELAY_SCAN_CHECK))) return EXIT_OK;
    }
}

int runMotorTest(const Options& options) {
    Session session(options.port);
    if (const int status = connectSession(session, options); status != EXIT_OK) return status;
    DeviceManager& device = session.device();
    device.enableKeepaliveCheck(false);

    enum { CURRENT = 0, PASS_END = 1 };
    ReadingQueue readings({MonitorMotorEvent, MonitorMotorDoneEvent});
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(options.timeoutSeconds));
    device.startMotorMonitoring();
    int passesEnded = 0;
    for (;;) {
        for (const auto& reading : readings.waitAndTake(MOTOR_POLL_STEP)) {
            if (reading.source == CURRENT) {
                printLine("current " + std::to_string(reading.value));
            } else {
                printLine("pass " + std::to_string(reading.value));
                if (++passesEnded == 2) return EXIT_OK;
            }
        }
        if (!session.portPresent()) {
            return fail(EXIT_DEVICE_FAILED, "device lost: " + session.port() + " has vanished");
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return fail(EXIT_DEVICE_FAILED, "the motor test did not end within the time-out");
        }
    }
}

}  // namespace vornix::cli
