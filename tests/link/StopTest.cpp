// A stop ends what waits on the link at once: an exchange still waiting for replies that can no
// longer come (the stop removed the frame handlers) returns absent instead of sitting out its
// time-out, so the scan thread and the caller's stop end without delay.
#include <gtest/gtest.h>

#include <future>

#include "common/TestSupport.h"
#include "device/DeviceManager.h"
#include "link/Globals.h"
#include "link/PtyPair.h"
#include "link/SerialManager.h"
#include "sim/SimulatedDevice.h"

namespace vornix {
namespace {

using namespace std::chrono_literals;

TEST(Stop, EndsAWaitingExchangeAtOnce) {
    test::TempDir dir;
    sim::Options options;
    options.dir = dir.path();
    sim::SimulatedDevice sim(options);
    test::DiagnosticCapture quiet;
    test::LogCapture log(false);
    auto device = DeviceManager::create(std::vector<std::string>{sim.portPath()});
    ASSERT_TRUE(test::waitFor([&] { return device->getConnectionState() == Connected; }, 15s));
    device->enableKeepaliveCheck(false);

    sim.setSilentFor("V");
    sim.clearReceived();
    const auto exchange = device->getSerialManager();
    // A time-out far beyond the test's own bound: only the stop can end this wait in time.
    auto waiting = std::async(std::launch::async, [&] {
        return exchange->sendWithResponses(READ_V_BATT_REQ, nullptr, 0, 1, 600000);
    });
    ASSERT_TRUE(sim.waitForRequest('V', 10s).has_value());
    device->stop();
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready) << "the stop did not end the wait";
    EXPECT_FALSE(waiting.get().has_value());
    EXPECT_TRUE(device->waitUntilStopped(10s));
}

}  // namespace
}  // namespace vornix
