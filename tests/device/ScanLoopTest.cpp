// The scan loop against the stand-in and silent ptys: which ports are tried, the states it
// announces and when, the keep-alive, the loss of the device, and the ways it ends.
#include <algorithm>
#include <filesystem>
#include <future>

#include "common/DeviceTest.h"
#include "common/PtyPair.h"

namespace vornix::test {
namespace {

namespace fs = std::filesystem;

// A period of the timing in milliseconds, for the bounds of a test.
double ms(std::chrono::milliseconds period) { return static_cast<double>(period.count()); }

// What a loaded machine may add to a wait beyond the timing's own periods.
constexpr double SLACK = 1500.0;

class ScanLoop : public DeviceTest {
protected:
    // A stand-in that publishes no link of its own: its /dev/pts/N path holds no product word.
    void useUnpublishedSim() {
        sim::Options options;
        m_sim = std::make_unique<sim::SimulatedDevice>(options);
    }
};

TEST_F(ScanLoop, NoMatchingPortEndsAfterTwoPasses) {
    useUnpublishedSim();
    // The product word in other letter case does not match.
    fs::create_symlink(m_sim->slavePath(), m_dir.path() / "cu.VORNIX-sim");
    fs::create_symlink(m_sim->slavePath(), m_dir.path() / "cu.vornix-sim");

    // The two pauses after the passes come from the timing given.
    const auto start = Clock::now();
    m_device = DeviceManager::create(std::nullopt, m_timing);
    ASSERT_TRUE(m_device->waitUntilStopped(10s));
    EXPECT_EQ(m_events.states(), (std::vector<ConnectionState>{Scanning, Disconnected}));
    const double gap = msBetween(*m_events.stateAt(Scanning), *m_events.stateAt(Disconnected));
    EXPECT_GE(gap, 2.0 * ms(m_timing.scanPause) - 10.0);
    EXPECT_LE(gap, 2.0 * ms(m_timing.scanPause) + SLACK);
    EXPECT_LT(msBetween(start, *m_events.stateAt(Scanning)), 500.0);
    EXPECT_TRUE(m_sim->received().empty()) << "a port without the product word was opened";
    EXPECT_FALSE(m_log.contains("SerialCommunication -> Device with file desc"));
}

// Every candidate of a pass is asked at once: silent ports ahead of the device cost one reply
// time between them, not one each, and each of them still gets that full reply time.
TEST_F(ScanLoop, DeviceBehindSilentPortsIsFoundInOneReplyTime) {
    std::vector<std::unique_ptr<PtyPair>> silent;  // open, never answer; their names sort first
    for (int i = 0; i < 8; ++i) {
        silent.push_back(std::make_unique<PtyPair>());
        fs::create_symlink(silent.back()->path(),
                           m_dir.path() / ("cu.Vornix-a-silent" + std::to_string(i)));
    }

    m_device = DeviceManager::create(std::nullopt, m_timing);
    ASSERT_TRUE(m_events.waitState(Connected, 15s));
    const double toConnected = msBetween(*m_events.stateAt(Scanning), *m_events.stateAt(Connected));
    const double reply = ms(m_timing.replyTimeout);
    EXPECT_GE(toConnected, reply - 10.0) << "a port ahead was not given its full reply time";
    // One after the other they would take 8 reply times and 8 pauses.
    EXPECT_LE(toConnected, 4.0 * reply + SLACK) << "the ports were asked one after the other";
    EXPECT_EQ(m_device->getSerialManager()->getPort(), m_sim->portPath());
    for (const auto& pair : silent) {
        EXPECT_EQ(pair->readFromTool(3, 1s), "B\n\r") << pair->path();
        EXPECT_EQ(openDescriptorsOn(pair->path()), 1) << "only the pair's own slave stays open";
    }

    // The keep-alive repeats Connected without announcing it again.
    ASSERT_TRUE(m_sim->waitForRequest('V', 6s).has_value());
    EXPECT_EQ(m_events.count(ConnStateChangedEvent), 2u);
    EXPECT_TRUE(m_device->isConnected());
}

// Of two devices the first in list order is chosen, even when the second answers first; the
// revision of the one not chosen is never posted, and its port is let go.
TEST_F(ScanLoop, TheFirstDeviceInListOrderIsChosen) {
    m_sim.reset();
    sim::Options first = simOptions("a-slow");
    first.revision = "1.1";
    sim::Options second = simOptions("b-quick");
    second.revision = "2.2";
    m_sim = std::make_unique<sim::SimulatedDevice>(first);
    m_sim->setReplyDelay(m_timing.replyTimeout / 2);
    sim::SimulatedDevice quick(second);
    const int quickOwn = openDescriptorsOn(quick.slavePath());

    m_device = DeviceManager::create(std::nullopt, m_timing);
    ASSERT_TRUE(m_events.waitSettledConnection());
    EXPECT_EQ(m_device->getSerialManager()->getPort(), m_sim->portPath());
    EXPECT_EQ(m_device->getRevision(), "1.1");
    const auto revisions = m_events.all(ReadRevisionEvent);
    ASSERT_EQ(revisions.size(), 1u);
    EXPECT_EQ(revisions[0].payload.stringValue("rev"), "1.1");
    ASSERT_TRUE(quick.waitForRequest('B', 2s).has_value()) << "the second port was not asked";
    EXPECT_TRUE(waitFor([&] { return openDescriptorsOn(quick.slavePath()) == quickOwn; }, 2s));
    const auto report = m_device->getScanReport();
    EXPECT_TRUE(report.empty()) << "the pass under way is not in the report yet";
}

// Two names of one port are asked one after the other: asked at once, the one answer meant for
// the first name could reach the second, which would then be taken for the device.
TEST_F(ScanLoop, TwoNamesOfOnePortAreAskedInTurn) {
    fs::create_symlink(m_sim->slavePath(), m_dir.path() / "cu.Vornix-a-alias");  // sorts first
    m_sim->setReplyDelay(m_timing.replyTimeout / 4);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        m_events.clear();
        m_sim->clearReceived();
        m_device = DeviceManager::create(std::nullopt, m_timing);
        ASSERT_TRUE(m_events.waitSettledConnection());
        EXPECT_EQ(m_device->getSerialManager()->getPort(),
                  (m_dir.path() / "cu.Vornix-a-alias").string());
        const auto received = m_sim->received();
        ASSERT_FALSE(received.empty());
        EXPECT_EQ(received[0].bytes, "B\n\r");
        EXPECT_EQ(std::count_if(received.begin(), received.end(),
                                [](const sim::ReceivedFrame& f) { return f.letter() == 'B'; }),
                  1)
            << "the second name was asked while the first was";
        m_device->stop();
        ASSERT_TRUE(m_device->waitUntilStopped(5s));
        m_device.reset();
    }
}

TEST_F(ScanLoop, FixedPortsNeedNoProductWord) {
    useUnpublishedSim();
    m_device = DeviceManager::create(std::vector<std::string>{m_sim->portPath()}, m_timing);
    ASSERT_TRUE(m_events.waitState(Connected, 10s));
    EXPECT_EQ(m_device->getSerialManager()->getPort(), m_sim->portPath());
}

TEST_F(ScanLoop, LossOfTheDeviceWhileConnected) {
    connect(false);
    const auto lost = Clock::now();  // before the pull: its hang-up may be noticed at once
    m_sim->unplug();
    ASSERT_TRUE(m_events.waitState(Disconnected, 15s));
    EXPECT_EQ(m_events.states(),
              (std::vector<ConnectionState>{Scanning, Connected, Scanning, Disconnected}));
    const auto rescanning = *m_events.stateAt(Scanning, lost);
    EXPECT_LE(msBetween(lost, rescanning),
              ms(m_timing.keepAlivePeriod + m_timing.replyTimeout) + SLACK)
        << "the keep-alive's pause plus the battery time-out";
    const double gap = msBetween(rescanning, *m_events.stateAt(Disconnected));
    EXPECT_GE(gap, 2.0 * ms(m_timing.scanPause) - 10.0)
        << "the pass's pause, one more empty pass and its pause";
    EXPECT_LE(gap, 2.0 * ms(m_timing.scanPause) + SLACK);
    EXPECT_TRUE(m_device->waitUntilStopped(5s));
}

TEST_F(ScanLoop, UnansweredBatteryReadEndsTheLink) {
    connect(false);
    m_sim->setSilentFor("V");
    const auto connectedAt = *m_events.stateAt(Connected);
    ASSERT_TRUE(m_events.waitState(Scanning, 10s, connectedAt));
    const double held = msBetween(connectedAt, *m_events.stateAt(Scanning, connectedAt));
    // The keep-alive's pause after the first read, then the next read's whole reply time.
    const double due = ms(m_timing.keepAlivePeriod + m_timing.replyTimeout);
    EXPECT_GE(held, due - 10.0);
    EXPECT_LE(held, due + SLACK);
    EXPECT_TRUE(
        waitFor([&] { return openDescriptorsOn(m_sim->slavePath()) == m_simOwnDescriptors; }, 2s));
}

// A reading that passes the checks keeps the link, whatever its value: 65535 is a reading.
TEST_F(ScanLoop, ABatteryReadingOf65535KeepsTheLink) {
    m_sim->setBatteryRaw(65535);
    connect(false);
    const auto connectedAt = *m_events.stateAt(Connected);
    ASSERT_TRUE(waitFor([&] { return m_events.count(ReadVBattEvent) >= 3; }, 10s));
    EXPECT_FALSE(m_events.stateAt(Scanning, connectedAt).has_value());
    EXPECT_EQ(m_events.all(ReadVBattEvent).back().payload.intValue("vbatt"), 65535);
}

TEST_F(ScanLoop, KeepAliveOffSendsNothing) {
    connect(false);
    m_device->enableKeepaliveCheck(false);
    m_sim->clearReceived();
    // Two whole keep-alive periods and a reply time without a request.
    EXPECT_FALSE(m_sim->waitForRequest([](const sim::ReceivedFrame&) { return true; },
                                       2 * m_timing.keepAlivePeriod + m_timing.replyTimeout))
        << "traffic while the keep-alive is off";
    EXPECT_EQ(m_device->getConnectionState(), Connected);
    m_device->enableKeepaliveCheck(true);
    EXPECT_TRUE(m_sim->waitForRequest('V', 5s).has_value());
}

// Stop while connected: Disconnecting then Disconnected at once, whether the loop was in its
// keep-alive pause or in a battery read that will get no reply.
TEST_F(ScanLoop, StopWhileConnectedEndsPromptly) {
    // A long reply time, so that a read cut short by the stop shows as such.
    m_timing.replyTimeout = 2000ms;
    for (const bool duringRead : {false, true}) {
        SCOPED_TRACE(duringRead ? "during a battery read" : "during the pause");
        m_events.clear();
        m_sim.reset();  // its link goes before the next one of the same name is made
        m_sim = std::make_unique<sim::SimulatedDevice>(simOptions());
        connect(false);
        if (duringRead) {
            m_sim->setSilentFor("V");
            ASSERT_TRUE(m_sim->waitForRequest('V', 6s).has_value());
        }
        const std::string slave = m_sim->slavePath();
        const auto stopped = Clock::now();
        m_device->stop();
        ASSERT_TRUE(m_device->waitUntilStopped(5s));
        EXPECT_EQ(m_events.states(),
                  (std::vector<ConnectionState>{Scanning, Connected, Disconnecting, Disconnected}));
        EXPECT_LE(msBetween(stopped, *m_events.stateAt(Disconnecting)),
                  duringRead ? ms(m_timing.replyTimeout) / 2 : 300.0);
        EXPECT_LE(msBetween(*m_events.stateAt(Disconnecting), *m_events.stateAt(Disconnected)),
                  300.0);
        EXPECT_EQ(openDescriptorsOn(slave), m_simOwnDescriptors) << "the channel outlived the loop";
        m_device.reset();
    }
}

TEST_F(ScanLoop, StopRightAfterCreateIsNotLost) {
    m_device = DeviceManager::create(std::nullopt, m_timing);
    m_device->stop();
    ASSERT_TRUE(m_device->waitUntilStopped(5s));
    // The scan thread may or may not have identified the device (and begun the battery read
    // that follows) before the stop came; either way the stop holds: no further keep-alive read
    // and no second pass follow it.
    const auto requests = m_sim->received();
    EXPECT_LE(requests.size(), 2u) << "the scan went on after the stop";
    const char* expected[] = {"B\n\r", "V\n\r"};
    for (std::size_t i = 0; i < std::min<std::size_t>(requests.size(), 2); ++i) {
        EXPECT_EQ(requests[i].bytes, expected[i]);
    }
    // Announced even when the stop came before the scan thread began.
    const auto states = m_events.states();
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), Disconnected);
}

TEST_F(ScanLoop, ScanningTurnedOffEndsTheLink) {
    connect(false);
    m_device->getSerialManager()->setScanning(false);  // returns once the pass has ended
    const auto returned = Clock::now();
    EXPECT_FALSE(m_device->getSerialManager()->getScanning());
    EXPECT_EQ(openDescriptorsOn(m_sim->slavePath()), m_simOwnDescriptors);
    EXPECT_TRUE(m_events.stateAt(Scanning, *m_events.stateAt(Connected)).has_value());
    ASSERT_TRUE(m_events.waitState(Disconnected, 6s));
    const double gap = msBetween(returned, *m_events.stateAt(Disconnected));
    EXPECT_GE(gap, 2.0 * ms(m_timing.scanPause) - 10.0) << "two passes' pauses";
    EXPECT_LE(gap, 2.0 * ms(m_timing.scanPause) + SLACK);
}

// The window lets go of its DeviceManager from inside the Disconnected handler, on the scan
// thread itself: the manager is destroyed on the release thread once that thread has ended.
TEST(ScanLoopOwner, DropsItsReferenceInsideTheDisconnectedHandler) {
    std::mutex mutex;  // guards owner (the handler runs on the scan thread)
    std::shared_ptr<DeviceManager> owner;
    std::weak_ptr<DeviceManager> watch;
    std::atomic<bool> handled{false};
    int observer = 0;
    auto observerToken = EventCenter::defaultCenter().addObserver(
        &observer, ConnStateChangedEvent, [&](const Event& e) {
            if (stateFromNumber(e.payload.intValue("state")) != Disconnected) return;
            std::lock_guard lock(mutex);
            if (owner) owner->stop();
            owner.reset();
            handled = true;
        });
    {
        std::lock_guard lock(mutex);
        owner = DeviceManager::create(std::vector<std::string>{}, testTiming());
        watch = owner;
    }
    EXPECT_TRUE(waitFor([&] { return handled.load(); }, 10s));
    EXPECT_TRUE(waitFor([&] { return watch.expired(); }, 5s)) << "the objects were never released";
    observerToken.reset();
}

// A handler of the motor test's readings runs on the port's reader, which the manager's end
// must wait for: let go of there, the manager is destroyed on the release thread as well.
TEST_F(ScanLoop, ReleasedInsideAMonitorHandler) {
    connect();
    m_sim->setMotorPace(10ms, 3);
    std::mutex mutex;  // guards owner (the handler runs on the port's reader)
    std::shared_ptr<DeviceManager> owner = std::move(m_device);
    const std::weak_ptr<DeviceManager> watch = owner;
    int observer = 0;
    auto observerToken =
        EventCenter::defaultCenter().addObserver(&observer, MonitorMotorEvent, [&](const Event&) {
            std::shared_ptr<DeviceManager> last;
            {
                std::lock_guard lock(mutex);
                last = std::move(owner);
            }
            if (last) last->stop();
        });
    {
        // The handler's move waits for this: it then takes the one reference there is.
        std::lock_guard lock(mutex);
        ASSERT_TRUE(owner->startMotorMonitoring());
    }
    EXPECT_TRUE(waitFor([&] { return watch.expired(); }, 5s)) << "the manager was never released";
    observerToken.reset();
}

}  // namespace
}  // namespace vornix::test

namespace vornix::test {
namespace {

// A pass ended by an exception after stop is followed by no other pass; the loop still closes
// the channel that pass left open, and says what it caught.
TEST_F(ScanLoop, ExceptionAfterStopLeavesNoChannelOpen) {
    std::atomic<DeviceManager*> device{nullptr};
    int observer = 0;
    auto observerToken = EventCenter::defaultCenter().addObserver(
        &observer, ConnStateChangedEvent, [&](const Event& e) {
            if (stateFromNumber(e.payload.intValue("state")) != Connected) return;
            if (DeviceManager* d = device.load()) d->stop();
            throw std::runtime_error("handler failed");
        });
    const int ownDescriptors = openDescriptorsOn(m_sim->slavePath());
    m_device = DeviceManager::create(std::nullopt, m_timing);
    device = m_device.get();
    EXPECT_TRUE(m_device->waitUntilStopped(10s));
    observerToken.reset();
    EXPECT_EQ(m_log.count("SerialManager threadScan: handler failed"), 1u);
    EXPECT_EQ(m_events.states().back(), Disconnected);
    EXPECT_EQ(openDescriptorsOn(m_sim->slavePath()), ownDescriptors);
}

}  // namespace
}  // namespace vornix::test
