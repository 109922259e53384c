// The commands that watch live values: watch (a sensor read about once a second, like the
// window's monitoring thread) and motor-test (the device's own readings during the test).
// Both turn the keep-alive battery read off, so they look for a lost device themselves, and
// both end by themselves on SIGINT, SIGTERM or SIGHUP (closing the port, exit 128 + signal)
// and when the reader of their output goes away.
#include <algorithm>
#include <chrono>

#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/Interruption.h"
#include "cli/Output.h"
#include "cli/ReadingPrinter.h"
#include "cli/Readings.h"
#include "cli/Reconnect.h"
#include "cli/Session.h"

namespace vornix::cli {

namespace {

using namespace std::chrono_literals;

constexpr int FAILED_READS_FOR_LOSS = 3;
constexpr auto MOTOR_POLL_STEP = 200ms;  // how often the motor test looks at the port

int deviceLost(const Session& session) {
    return fail(EXIT_DEVICE_FAILED, "device lost: " + session.port() + " has vanished");
}

// The end of a wait that is not time running out, as the command's result.
int stopped(const GracefulStop& stop, GracefulStop::Wake wake) {
    if (wake == GracefulStop::Wake::OutputClosed) throwOutputClosed();
    return exitForSignal(stop.signal());
}

}  // namespace

int runWatch(const Options& options) {
    auto session = std::make_unique<Session>(options.port);
    if (const int status = connectSession(*session, options); status != EXIT_OK) return status;
    const GracefulStop stop;
    session->device().enableKeepaliveCheck(false);

    const bool reed = options.sensor == Sensor::Reed;
    ReadingCatcher catcher(reed ? MonitorReedSensorEvent : MonitorIREvent, "value");
    ReadingPrinter printer(options.extra.readingFormat, reed ? "reed" : "ir");
    std::uint64_t readings = 0;
    int failedInRow = 0;
    // A loss ends the watch, or with --reconnect waits for the device and goes on with it.
    const auto lost = [&](int status) -> int {
        if (!options.extra.reconnect) return status;
        const std::string revision = session->revision();
        session.reset();  // the old link is closed before the wait
        session = awaitDevice(options, stop, revision);
        if (!session) return exitForSignal(stop.signal());
        session->device().enableKeepaliveCheck(false);
        failedInRow = 0;
        return EXIT_OK;
    };
    for (;;) {
        if (stop.signal() != 0) return exitForSignal(stop.signal());
        if (!session->portPresent()) {
            if (const int status = lost(deviceLost(*session)); status != EXIT_OK) return status;
            continue;
        }
        if (reed)
            session->device().readReedSensor();
        else
            session->device().readIR();
        if (const auto value = catcher.take()) {
            printer.print(*value);
            failedInRow = 0;
            if (options.count && ++readings >= *options.count) return EXIT_OK;
        } else if (!session->portPresent()) {
            if (const int status = lost(deviceLost(*session)); status != EXIT_OK) return status;
            continue;
        } else if (++failedInRow >= FAILED_READS_FOR_LOSS) {
            const int status =
                lost(fail(EXIT_DEVICE_FAILED, "device lost: three reads in a row failed"));
            if (status != EXIT_OK) return status;
            continue;
        }
        // The window's monitoring thread pauses one period after each read; so do we.
        const auto wake = stop.waitFor(std::chrono::milliseconds(DELAY_SCAN_CHECK));
        if (wake != GracefulStop::Wake::TimeUp) return stopped(stop, wake);
    }
}

int runMotorTest(const Options& options) {
    Session session(options.port);
    if (const int status = connectSession(session, options); status != EXIT_OK) return status;
    const GracefulStop stop;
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
        for (const auto& reading : readings.take()) {
            if (reading.source == CURRENT) {
                printLine("current " + std::to_string(reading.value));
            } else {
                printLine("pass " + std::to_string(reading.value));
                if (++passesEnded == 2) return EXIT_OK;
            }
        }
        if (!session.portPresent()) return deviceLost(session);
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            return fail(EXIT_DEVICE_FAILED, "the motor test did not end within the time-out");
        }
        const auto step = std::min(std::chrono::ceil<std::chrono::milliseconds>(left),
                                   std::chrono::milliseconds(MOTOR_POLL_STEP));
        const auto wake = stop.waitFor(step, readings.readyFd());
        if (wake == GracefulStop::Wake::Signal || wake == GracefulStop::Wake::OutputClosed) {
            return stopped(stop, wake);
        }
    }
}

}  // namespace vornix::cli
