// The loss of the device is noticed in every mode: idle (the keep-alive), while a sensor is
// watched (its reads are the keep-alive), during a motor test (its monitor frames show the
// device alive, a silence is checked with a battery read) and after it (the keep-alive is on
// again by itself). Whether the device vanishes (the cable pulled) or falls silent (hung), or,
// reached over the network, its server closes or resets the connection, the state leaves
// Connected within 5 s.
#include <algorithm>
#include <atomic>
#include <thread>

#include "common/DeviceTest.h"
#include "sim/NetworkListener.h"

namespace vornix::test {
namespace {

enum class Mode { Idle, ReedWatch, IrWatch, MotorTest, AfterMotorTest };
enum class Loss { Vanishes, FallsSilent, ConnectionClosed, ConnectionReset };

struct LossCase {
    const char* name;
    Mode mode;
    Loss loss;
};

void PrintTo(const LossCase& c, std::ostream* out) { *out << c.name; }

// What the monitoring panel does while a sensor is watched: one read, then a poll period's pause.
class SensorWatcher {
public:
    SensorWatcher(DeviceManager& device, bool reed, std::chrono::milliseconds period)
        : m_thread([this, &device, reed, period] {
              while (!m_stop) {
                  if (reed)
                      device.readReedSensor();
                  else
                      device.readIR();
                  std::unique_lock lock(m_mutex);
                  m_wake.wait_for(lock, period, [this] { return m_stop.load(); });
              }
          }) {}
    ~SensorWatcher() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    SensorWatcher(const SensorWatcher&) = delete;
    SensorWatcher& operator=(const SensorWatcher&) = delete;

private:
    std::mutex m_mutex;  // guards the changes of m_stop, so the pause ends at once
    std::condition_variable m_wake;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class LossInEveryMode : public DeviceTest, public ::testing::WithParamInterface<LossCase> {};

TEST_P(LossInEveryMode, LeavesConnectedWithinFiveSeconds) {
    const LossCase& c = GetParam();
    const bool network = c.loss == Loss::ConnectionClosed || c.loss == Loss::ConnectionReset;
    std::unique_ptr<sim::NetworkListener> listener;
    if (network) {
        NetworkAddress address;
        address.host = "127.0.0.1";
        listener = std::make_unique<sim::NetworkListener>(
            sim::NetworkListener::Options{address, [this] { return m_sim->slavePath(); }});
        m_device = DeviceManager::create(std::vector<std::string>{listener->address()}, m_timing);
        ASSERT_TRUE(m_events.waitSettledConnection());
    } else {
        connect(false);
    }
    std::unique_ptr<SensorWatcher> watcher;
    switch (c.mode) {
        case Mode::Idle:
            break;
        case Mode::ReedWatch:
        case Mode::IrWatch:
            m_device->enableKeepaliveCheck(false);
            watcher = std::make_unique<SensorWatcher>(*m_device, c.mode == Mode::ReedWatch,
                                                      m_timing.sensorPollPeriod);
            ASSERT_TRUE(waitFor([&] {
                return m_events.count(c.mode == Mode::ReedWatch ? MonitorReedSensorEvent
                                                                : MonitorIREvent) >= 2;
            }));
            break;
        case Mode::MotorTest:
            m_sim->setMotorPace(200ms, 50);  // 10 s per pass: the test runs on through the loss
            m_device->enableKeepaliveCheck(false);
            ASSERT_TRUE(m_device->startMotorMonitoring());
            ASSERT_TRUE(waitFor([&] { return m_events.count(MonitorMotorEvent) >= 3; }));
            break;
        case Mode::AfterMotorTest:
            m_sim->setMotorPace(10ms, 3);
            m_device->enableKeepaliveCheck(false);
            ASSERT_TRUE(m_device->startMotorMonitoring());
            ASSERT_TRUE(waitFor([&] { return m_events.count(MonitorMotorDoneEvent) == 2; }));
            break;
    }
    // The loss comes right after a sign of life of the mode: the longest wait for the next.
    m_sim->clearReceived();
    switch (c.mode) {
        case Mode::Idle:
        case Mode::AfterMotorTest:
            ASSERT_TRUE(m_sim->waitForRequest('V', 5s).has_value());
            break;
        case Mode::ReedWatch:
            ASSERT_TRUE(m_sim->waitForRequest('O', 5s).has_value());
            break;
        case Mode::IrWatch:
            ASSERT_TRUE(m_sim->waitForRequest('N', 5s).has_value());
            break;
        case Mode::MotorTest: {
            const auto samples = m_events.count(MonitorMotorEvent);
            ASSERT_TRUE(waitFor([&] { return m_events.count(MonitorMotorEvent) > samples; }));
            break;
        }
    }
    ASSERT_EQ(m_device->getConnectionState(), Connected);

    const auto lost = Clock::now();
    switch (c.loss) {
        case Loss::Vanishes:
            m_sim->unplug();
            break;
        case Loss::FallsSilent:
            m_sim->setMuted(true);
            break;
        case Loss::ConnectionClosed:
        case Loss::ConnectionReset:
            listener->dropConnection(c.loss == Loss::ConnectionReset);
            break;
    }
    ASSERT_TRUE(m_events.waitState(Scanning, 10s, lost)) << "the loss was never noticed";
    // The longest wait before the link is checked, then that check's reply time (at the
    // device's own timing about 4 s; 5 s is the promise).
    const auto check = std::max({m_timing.keepAlivePeriod, m_timing.motorTestSilenceCheck,
                                 m_timing.sensorPollPeriod}) +
                       m_timing.replyTimeout;
    EXPECT_LE(msBetween(lost, *m_events.stateAt(Scanning, lost)),
              static_cast<double>(check.count()) + 1500.0);
    watcher.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Modes, LossInEveryMode,
    ::testing::Values(
        LossCase{"IdleVanishes", Mode::Idle, Loss::Vanishes},
        LossCase{"IdleFallsSilent", Mode::Idle, Loss::FallsSilent},
        LossCase{"ReedWatchVanishes", Mode::ReedWatch, Loss::Vanishes},
        LossCase{"ReedWatchFallsSilent", Mode::ReedWatch, Loss::FallsSilent},
        LossCase{"IrWatchVanishes", Mode::IrWatch, Loss::Vanishes},
        LossCase{"IrWatchFallsSilent", Mode::IrWatch, Loss::FallsSilent},
        LossCase{"MotorTestVanishes", Mode::MotorTest, Loss::Vanishes},
        LossCase{"MotorTestFallsSilent", Mode::MotorTest, Loss::FallsSilent},
        LossCase{"AfterMotorTestVanishes", Mode::AfterMotorTest, Loss::Vanishes},
        LossCase{"AfterMotorTestFallsSilent", Mode::AfterMotorTest, Loss::FallsSilent},
        LossCase{"IdleConnectionReset", Mode::Idle, Loss::ConnectionReset},
        LossCase{"ReedWatchConnectionClosed", Mode::ReedWatch, Loss::ConnectionClosed},
        LossCase{"MotorTestConnectionClosed", Mode::MotorTest, Loss::ConnectionClosed},
        LossCase{"AfterMotorTestConnectionReset", Mode::AfterMotorTest, Loss::ConnectionReset}),
    [](const auto& param) { return std::string(param.param.name); });

// After the motor test's second pass end the keep-alive is on again, though the caller turned
// it off for the test.
TEST_F(DeviceTest, TheKeepAliveResumesAfterTheMotorTest) {
    connect();
    m_sim->setMotorPace(10ms, 3);
    ASSERT_TRUE(m_device->startMotorMonitoring());
    ASSERT_TRUE(waitFor([&] { return m_events.count(MonitorMotorDoneEvent) == 2; }));
    EXPECT_TRUE(m_sim->waitForRequest('V', 5s).has_value()) << "no keep-alive after the test";
}

}  // namespace
}  // namespace vornix::test
