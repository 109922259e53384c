// Pulling the cable in every phase of the connection: the operation under way fails with its
// clear failure result, the scan loop goes back to Scanning, and after the replug it finds the
// device again (or, left unplugged, ends with Disconnected). No thread is left behind: each
// case ends by stopping the device manager and waiting for its scan thread.
#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "StressSupport.h"

namespace vornix::test {
namespace {

// Late but within the reply time-out: long enough to pull the cable before the answer.
std::chrono::milliseconds lateReply() { return testTiming().replyTimeout * 4 / 5; }

// Waits until the device manager has announced Scanning after `since` states, then Connected.
bool reconnects(StandInConnection& link, std::size_t since,
                std::chrono::milliseconds timeout = 25s) {
    return waitFor(
        [&] {
            const auto states = link.events().states();
            auto it = std::find(states.begin() + static_cast<std::ptrdiff_t>(since), states.end(),
                                Scanning);
            return it != states.end() && std::find(it, states.end(), Connected) != states.end() &&
                   link.device().getConnectionState() == Connected;
        },
        timeout);
}

TEST(Unplug, DuringTheRevisionReadTheScanFindsTheDeviceAfterTheReplug) {
    LogCapture log(echoLog());
    StandInConnection link;
    link.sim().setReplyDelay(lateReply());
    link.start();
    ASSERT_TRUE(link.sim().waitForRequest('B', 10s));
    link.sim().unplug();
    EXPECT_TRUE(waitFor(
        [&] {
            return log.contains("SerialManager sendWithResponses : Did not get enough responses");
        },
        5s));
    EXPECT_EQ(link.device().getConnectionState(), Scanning);
    EXPECT_EQ(link.events().stateCount(Connected), 0u);

    link.sim().clearFaults();
    link.sim().replug();
    EXPECT_TRUE(link.waitForState(Connected, 15s));
}

// An operation of the connected device under way when the cable is pulled: it must fail with
// its clear result; after the replug the same kind of operation works again.
struct OperationCase {
    const char* name;
    char letter;  // of the request the cable is pulled after
    bool (*during)(DeviceManager& device);
    // After the reconnect: succeeds and leaves the stand-in as it says.
    void (*afterReplug)(StandInConnection& link);
};

const OperationCase OPERATIONS[] = {
    {"SettingsRead", 'G', [](DeviceManager& d) { return d.readSettings().has_value(); },
     [](StandInConnection& link) {
         const auto again = link.device().readSettings();
         ASSERT_TRUE(again.has_value());
         EXPECT_EQ(again->getMotorSpeed(), link.sim().settings().motorSpeed);
     }},
    {"Save", 'S', [](DeviceManager& d) { return d.saveMotorSpeed(150); },
     [](StandInConnection& link) {
         EXPECT_TRUE(link.device().saveMotorSpeed(151));
         EXPECT_EQ(link.sim().settings().motorSpeed, 151);
     }},
};

void PrintTo(const OperationCase& operation, std::ostream* out) { *out << operation.name; }

class UnplugDuring : public ::testing::TestWithParam<OperationCase> {};

TEST_P(UnplugDuring, TheOperationFailsAndWorksAgainAfterTheReplug) {
    const OperationCase& c = GetParam();
    LogCapture log(echoLog());
    StandInConnection link;
    ASSERT_TRUE(link.connectSettled());
    link.sim().setReplyDelay(lateReply());
    link.sim().clearReceived();
    const std::size_t before = link.events().states().size();
    auto result = std::async(std::launch::async, [&] { return c.during(link.device()); });
    ASSERT_TRUE(link.sim().waitForRequest(c.letter, 10s));
    link.sim().unplug();
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready) << c.name << " hangs";
    EXPECT_FALSE(result.get()) << "an operation the device never answered reported success";

    link.sim().clearFaults();
    link.sim().replug();
    ASSERT_TRUE(reconnects(link, before));
    c.afterReplug(link);
}

INSTANTIATE_TEST_SUITE_P(Operations, UnplugDuring, ::testing::ValuesIn(OPERATIONS),
                         [](const auto& param) { return std::string(param.param.name); });

// Runs `step` over and over on a thread of its own until destroyed (then joins it).
class Repeating {
public:
    explicit Repeating(std::function<void()> step)
        : m_thread([this, step = std::move(step)] {
              while (m_running) step();
          }) {}
    ~Repeating() {
        m_running = false;
        m_thread.join();
    }
    Repeating(const Repeating&) = delete;
    Repeating& operator=(const Repeating&) = delete;

private:
    std::atomic<bool> m_running{true};
    std::thread m_thread;  // last: it runs once m_running is set
};

// The monitoring panel turns the keep-alive off while it watches a sensor: its reads are then
// the keep-alive, and the first one that fails ends the link; after the replug the scan finds
// the device again and the watch goes on, the keep-alive still off.
TEST(Unplug, DuringASensorWatchAFailedReadEndsTheLinkAndTheDeviceIsFoundAgain) {
    LogCapture log(echoLog());
    StandInConnection link;
    ASSERT_TRUE(link.connect());
    link.device().enableKeepaliveCheck(false);

    std::atomic<int> good{0}, failed{0};
    const Repeating watcher([&] {
        if (!link.device().readReedSensor())
            ++failed;
        else
            ++good;
        std::this_thread::sleep_for(100ms);  // the panel's pause between reads, shortened
    });

    ASSERT_TRUE(waitFor([&] { return good >= 3; }, 10s));
    const std::size_t before = link.events().states().size();
    link.sim().unplug();
    ASSERT_TRUE(waitFor([&] { return failed >= 1; }, 10s)) << "reads on a pulled cable must fail";
    EXPECT_TRUE(link.waitForState(Scanning, 5s)) << "the failed read did not end the link";

    link.sim().replug();
    ASSERT_TRUE(reconnects(link, before, 30s));
    const int goodBefore = good;
    EXPECT_TRUE(waitFor([&] { return good > goodBefore; }, 10s))
        << "reads work again after the reconnect";
}

TEST(Unplug, DuringTheMotorTestTheEventsStopAndTheTestRunsAgainAfterTheReplug) {
    LogCapture log(echoLog());
    sim::Options options;
    options.motorSamplePeriod = 50ms;
    StandInConnection link(options);
    ASSERT_TRUE(link.connect());
    const auto samples = [&] { return link.events().count(MonitorMotorEvent); };
    const auto passes = [&] { return link.events().count(MonitorMotorDoneEvent); };

    link.device().enableKeepaliveCheck(false);
    link.device().startMotorMonitoring();
    ASSERT_TRUE(waitFor([&] { return samples() >= 2; }, 10s));
    const std::size_t before = link.events().states().size();
    link.sim().unplug();
    const std::size_t afterUnplug = samples();
    link.sim().replug();
    link.device().enableKeepaliveCheck(true);
    ASSERT_TRUE(reconnects(link, before, 30s));
    EXPECT_LE(samples() - afterUnplug, 1u) << "no samples from a pulled cable";

    const std::size_t passesBefore = passes();
    link.device().enableKeepaliveCheck(false);
    link.device().startMotorMonitoring();
    EXPECT_TRUE(waitFor([&] { return passes() >= passesBefore + 2; }, 15s))
        << "the motor test runs again";
}

TEST(Unplug, LeftUnpluggedTheScanEndsWithDisconnected) {
    LogCapture log(echoLog());
    StandInConnection link;
    ASSERT_TRUE(link.connect());
    link.sim().unplug();
    EXPECT_TRUE(link.waitForState(Disconnected, 25s));
    const auto states = link.events().states();
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states[states.size() - 2], Scanning);
    EXPECT_EQ(states.back(), Disconnected);
    EXPECT_TRUE(link.device().waitUntilStopped(5s));
}

}  // namespace
}  // namespace vornix::test

namespace vornix::test {
namespace {

// Saves from another thread while the scan loop drops the channel of a pulled cable: the one
// that takes the exchange lock right after the failed keep-alive read sends while the scan
// thread closes the port. Every save must come back with a clear result, and none may report
// success for a value the device did not store.
TEST(Unplug, SavesRacingTheScanLoopsChannelStopEndCleanly) {
    LogCapture log(echoLog());
    StandInConnection link;
    ASSERT_TRUE(link.connect());
    std::atomic<int> rounds{0};
    std::uint16_t value = 0;  // the saver thread's own
    const Repeating saver([&] {
        ++value;
        if (link.device().saveMotorSpeed(value)) {
            EXPECT_EQ(link.sim().settings().motorSpeed, value);
        }
        ++rounds;
    });

    for (int replug = 0; replug < 2; ++replug) {
        const std::size_t before = link.events().states().size();
        link.sim().unplug();
        ASSERT_TRUE(waitFor(
            [&] {
                const auto states = link.events().states();
                return std::find(states.begin() + static_cast<std::ptrdiff_t>(before), states.end(),
                                 Scanning) != states.end();
            },
            20s))
            << "the keep-alive did not notice the pulled cable";
        link.sim().replug();
        ASSERT_TRUE(reconnects(link, before, 30s));
    }
    const int done = rounds;
    EXPECT_TRUE(waitFor([&] { return rounds > done; }, 10s)) << "saves go on after the replugs";
}

}  // namespace
}  // namespace vornix::test
