// Two devices on two ports, one process: the end of the first connection must neither deafen
// nor block the second. The first DeviceManager (port X) is stopped and the second (port Y)
// created a given time later, or both run at once and the first is stopped under the second.
// Every case: both scan threads end, and the second link answers every read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <ostream>
#include <thread>

#include "common/PtyPair.h"
#include "common/TestSupport.h"
#include "device/DeviceManager.h"
#include "link/Globals.h"
#include "link/Timing.h"
#include "sim/SimulatedDevice.h"
#include "support/EventCenter.h"

namespace vornix {
namespace {

using namespace std::chrono_literals;

struct Overlap {
    const char* name;
    std::chrono::milliseconds secondAfterStop;  // ignored when both run at once
    bool bothAtOnce;
};

void PrintTo(const Overlap& overlap, std::ostream* out) { *out << overlap.name; }

class TwoPorts : public ::testing::TestWithParam<Overlap> {
protected:
    sim::Options standIn(const std::string& name, const std::string& revision) const {
        sim::Options options;
        options.name = name;
        options.dir = m_dir.path();
        options.revision = revision;
        return options;
    }
    static bool connected(const std::shared_ptr<DeviceManager>& device) {
        return test::waitFor([&] { return device->getConnectionState() == Connected; }, 20s);
    }

    test::TempDir m_dir;
    test::DiagnosticCapture m_quiet;  // the ptys' refused modem-line requests
    test::LogCapture m_log{false};
    sim::SimulatedDevice m_x{standIn("x", "1.1")};
    sim::SimulatedDevice m_y{standIn("y", "2.2")};
};

TEST_P(TwoPorts, TheSecondLinkAnswersEveryReadAndBothScanThreadsEnd) {
    const Overlap overlap = GetParam();
    m_x.setBatteryRaw(1111);
    m_y.setBatteryRaw(2222);

    auto first = DeviceManager::create(std::vector<std::string>{m_x.portPath()});
    ASSERT_TRUE(connected(first)) << "port X was not found";
    std::shared_ptr<DeviceManager> second;
    if (overlap.bothAtOnce) {
        second = DeviceManager::create(std::vector<std::string>{m_y.portPath()});
        ASSERT_TRUE(connected(second)) << "port Y was not found beside X";
        first->stop();
    } else {
        first->stop();
        std::this_thread::sleep_for(overlap.secondAfterStop);  // the overlap under test
        second = DeviceManager::create(std::vector<std::string>{m_y.portPath()});
        ASSERT_TRUE(connected(second)) << "port Y was not found";
    }

    m_y.clearReceived();
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(second->readVBatt(), 2222);
        EXPECT_EQ(second->readRevision(), std::optional<std::string>("2.2"));
    }
    EXPECT_TRUE(second->readSettings().has_value());
    EXPECT_TRUE(second->saveMotorSpeed(90));
    EXPECT_EQ(m_y.settings().motorSpeed, 90);

    EXPECT_TRUE(first->waitUntilStopped(10s)) << "the first scan thread did not end";
    second->stop();
    EXPECT_TRUE(second->waitUntilStopped(10s)) << "the second scan thread did not end";
    // Nothing of the second connection went to the first port after its stop.
    for (const auto& frame : m_x.received()) EXPECT_NE(frame.letter(), 'S') << frame.bytes;
}

// Two links at once share no lock: a slow answer on one port holds up no request on the other,
// and each device model's events carry it as their sender.
TEST_F(TwoPorts, LinksOnTwoPortsExchangeAtTheSameTimeAndPostAsThemselves) {
    const Timing timing = Timing{}.scaled(0.5);
    m_x.setBatteryRaw(1111);
    m_y.setBatteryRaw(2222);
    const auto slow = std::chrono::milliseconds(timing.replyTimeout / 2);
    std::mutex mutex;  // guards batteries (the handler runs on both links' threads)
    std::map<const void*, std::vector<std::int64_t>> batteries;
    int observer = 0;
    auto token = EventCenter::defaultCenter().addObserver(
        &observer, ReadVBattEvent, [&](const Event& event) {
            std::lock_guard lock(mutex);
            batteries[event.sender].push_back(event.payload.intValue("vbatt"));
        });
    auto first = DeviceManager::create(std::vector<std::string>{m_x.portPath()}, timing);
    auto second = DeviceManager::create(std::vector<std::string>{m_y.portPath()}, timing);
    ASSERT_TRUE(connected(first));
    ASSERT_TRUE(connected(second));
    first->enableKeepaliveCheck(false);
    second->enableKeepaliveCheck(false);
    m_x.setReplyDelay(slow);
    m_y.setReplyDelay(slow);
    m_x.clearReceived();
    m_y.clearReceived();

    auto onX = std::async(std::launch::async, [&] { return first->readVBatt(); });
    auto onY = std::async(std::launch::async, [&] { return second->readVBatt(); });
    EXPECT_EQ(onX.get(), 1111);
    EXPECT_EQ(onY.get(), 2222);
    const auto atX = m_x.waitForRequest('V', 1s);
    const auto atY = m_y.waitForRequest('V', 1s);
    ASSERT_TRUE(atX && atY);
    // One lock for both would hold the second request until the first one's slow reply.
    EXPECT_LT(std::abs(std::chrono::duration<double, std::milli>(atY->at - atX->at).count()),
              static_cast<double>(slow.count()) * 0.8)
        << "the second port's request waited for the first port's reply";

    token.reset();
    std::lock_guard lock(mutex);
    EXPECT_EQ(batteries[first.get()].back(), 1111);
    EXPECT_EQ(batteries[second.get()].back(), 2222);
    for (const auto& [sender, values] : batteries) {
        EXPECT_TRUE(sender == first.get() || sender == second.get());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Overlaps, TwoPorts,
    ::testing::Values(Overlap{"at_once_after_stop", 0ms, false}, Overlap{"after_50ms", 50ms, false},
                      Overlap{"after_100ms", 100ms, false}, Overlap{"after_105ms", 105ms, false},
                      Overlap{"after_110ms", 110ms, false}, Overlap{"after_150ms", 150ms, false},
                      Overlap{"both_open_at_once", 0ms, true}),
    [](const ::testing::TestParamInfo<Overlap>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vornix
