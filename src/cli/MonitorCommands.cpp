// The commands that watch live values: watch (a sensor read once a period by the device layer's
// SensorPoller, as the window's monitoring panel reads it) and motor-test (the device's own
// readings during the test).
// Both turn the keep-alive battery read off, so they look for a lost device themselves, and
// both end by themselves on SIGINT, SIGTERM or SIGHUP (closing the port, exit 128 + signal)
// and when the reader of their output goes away.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/Interruption.h"
#include "cli/MotorTestRun.h"
#include "cli/Output.h"
#include "cli/ReadingPrinter.h"
#include "cli/Reconnect.h"
#include "cli/Session.h"
#include "device/MotorLimits.h"
#include "device/SensorPoller.h"
#include "link/NetworkAddress.h"
#include "support/WakeEvent.h"

namespace vornix::cli {

namespace {

using namespace std::chrono_literals;

constexpr int FAILED_READS_FOR_LOSS = 3;

// A reply as the device sent it, without its terminator (fail() makes it safe to show).
std::string replyText(const std::vector<std::uint8_t>& reply) {
    const std::size_t end = reply.size() >= 2 ? reply.size() - 2 : reply.size();
    return std::string(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(end));
}

int deviceLost(const Session& session) {
    const char* const how = isNetworkAddress(session.port()) ? " closed the connection"
                            : session.portPresent()          ? " hung up"
                                                             : " has vanished";
    return fail(EXIT_DEVICE_FAILED, "device lost: " + session.port() + how);
}

// The end of a wait that is not time running out, as the command's result.
int stopped(const GracefulStop& stop, GracefulStop::Wake wake) {
    if (wake == GracefulStop::Wake::OutputClosed) throwOutputClosed();
    return exitForSignal(stop.signal());
}

// The watch's reads, made once a period by the device layer's poller and taken in order on
// the main thread; readable while any wait. The poller stops by itself after `answersLeft`
// answers (readable or not), so that --count sends no request beyond the last one counted.
class WatchReads {
public:
    WatchReads(std::shared_ptr<DeviceManager> device, vornix::Sensor sensor,
               std::optional<std::uint64_t> answersLeft)
        : m_poller([this, answersLeft](const SensorReading& reading) {
              return queue(reading, answersLeft);
          }) {
        m_poller.watch(std::move(device), sensor);
    }
    WatchReads(const WatchReads&) = delete;
    WatchReads& operator=(const WatchReads&) = delete;

    int readyFd() const { return m_ready.fd(); }
    std::deque<SensorReading> take() {
        std::lock_guard lock(m_mutex);
        m_ready.clear();
        return std::exchange(m_readings, {});
    }

private:
    // On the poller's thread: false once the answers asked for have come.
    bool queue(const SensorReading& reading, std::optional<std::uint64_t> answersLeft) {
        std::lock_guard lock(m_mutex);
        m_readings.push_back(reading);
        m_ready.signal();
        if (reading.kind != SensorReading::Kind::NoAnswer) ++m_answers;
        return !answersLeft || m_answers < *answersLeft;
    }

    std::mutex m_mutex;  // guards m_readings, m_answers and the state of m_ready
    std::deque<SensorReading> m_readings;
    std::uint64_t m_answers = 0;
    WakeEvent m_ready;
    SensorPoller m_poller;  // last: its thread ends before the queue goes
};

}  // namespace

int runWatch(const Options& options) {
    auto session = std::make_unique<Session>(options.port);
    if (const int status = connectSession(*session, options); status != EXIT_OK) return status;
    const GracefulStop stop;
    session->device().enableKeepaliveCheck(false);

    const bool reed = options.sensor == Sensor::Reed;
    const char* const sensorName = reed ? "reed" : "ir";
    ReadingPrinter printer(options.extra.readingFormat, sensorName);
    std::uint64_t readings = 0;  // steps with an answer, readable or not: what --count counts
    int failedInRow = 0;
    bool anyUnreadable = false;
    const auto startReads = [&] {
        std::optional<std::uint64_t> left;
        if (options.count) left = *options.count - readings;
        return std::make_unique<WatchReads>(
            session->device().shared_from_this(),
            reed ? vornix::Sensor::Position : vornix::Sensor::InfraRed, left);
    };
    std::unique_ptr<WatchReads> reads = startReads();
    const auto finished = [&] { return anyUnreadable ? EXIT_DEVICE_FAILED : EXIT_OK; };
    // A loss ends the watch, or with --reconnect waits for the device and goes on with it.
    const auto lost = [&](int status) -> int {
        if (!options.extra.reconnect) return status;
        const std::string revision = session->revision();
        reads.reset();    // no read of the old link is left
        session.reset();  // the old link is closed before the wait
        session = awaitDevice(options, stop, revision);
        if (!session) return exitForSignal(stop.signal());
        session->device().enableKeepaliveCheck(false);
        failedInRow = 0;
        reads = startReads();
        return EXIT_OK;
    };
    for (;;) {
        if (stop.signal() != 0) return exitForSignal(stop.signal());
        // A read ends within the reply time-out: a wait this long ends only by the reads, a
        // signal or the reader of the output going away.
        const auto wake = stop.waitFor(std::chrono::hours(1), reads->readyFd());
        if (wake == GracefulStop::Wake::Signal || wake == GracefulStop::Wake::OutputClosed)
            return stopped(stop, wake);
        for (const SensorReading& reading : reads->take()) {
            // A port whose name has gone is a loss, whatever its last read still gave.
            if (!session->portPresent()) {
                if (const int status = lost(deviceLost(*session)); status != EXIT_OK) return status;
                break;  // the reads of the old link are gone with it
            }
            if (reading.kind == SensorReading::Kind::Value) {
                printer.print(reading.value);
                failedInRow = 0;
                if (options.count && ++readings >= *options.count) return finished();
            } else if (reading.kind == SensorReading::Kind::Unreadable) {
                // The device answered, with nothing to read: a missed reading, not a sign of
                // loss.
                fail(EXIT_DEVICE_FAILED, "unreadable answer to the " + std::string(sensorName) +
                                             " read: \"" + replyText(*reading.reply) + "\"");
                anyUnreadable = true;
                failedInRow = 0;
                if (options.count && ++readings >= *options.count) return finished();
            } else if (++failedInRow >= FAILED_READS_FOR_LOSS) {
                const int status =
                    lost(fail(EXIT_DEVICE_FAILED, "device lost: three reads in a row failed"));
                if (status != EXIT_OK) return status;
                break;
            }
        }
    }
}

int runMotorTest(const Options& options) {
    // The limits are checked before anything is opened: a bad file is a usage error.
    std::optional<MotorLimits> limits;
    if (options.extra.limits) {
        auto loaded = readMotorLimitsFile(*options.extra.limits);
        if (!loaded) return fail(EXIT_USAGE, *options.extra.limits + ": " + loaded.message());
        limits = loaded.value();
    }
    Session session(options.port);
    if (const int status = connectSession(session, options); status != EXIT_OK) return status;
    const GracefulStop stop;
    session.device().enableKeepaliveCheck(false);

    const auto run =
        runMotorTest(session, std::chrono::duration<double>(options.timeoutSeconds), &stop,
                     [](bool passEnd, std::uint16_t value) {
                         printLine((passEnd ? "pass " : "current ") + std::to_string(value));
                     });
    switch (run.end) {
        case MotorTestEnd::Done:
            break;
        case MotorTestEnd::NotStarted:
            return fail(EXIT_DEVICE_FAILED, "the motor test request could not be written");
        case MotorTestEnd::Lost:
            return deviceLost(session);
        case MotorTestEnd::TimedOut:
            return fail(EXIT_DEVICE_FAILED, "the motor test did not end within the time-out");
        case MotorTestEnd::Signal:
            return exitForSignal(stop.signal());
        case MotorTestEnd::OutputClosed:
            throwOutputClosed();
    }
    if (!limits) return EXIT_OK;
    if (const auto broken = judgeMotorTest(run.samples, *limits)) {
        printLine("FAIL: " + printable(*broken));
        return EXIT_LIMITS;
    }
    printLine("PASS");
    return EXIT_OK;
}

}  // namespace vornix::cli
