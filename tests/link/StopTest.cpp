// A stop ends what waits on the link at once: an exchange still waiting for replies that can no
// longer come (the stop removed the frame handlers) returns absent instead of sitting out its
// time-out, so the scan thread and the caller's stop end without delay.
#include <gtest/gtest.h>

#include <future>

#include "common/PtyPair.h"
#include "common/StandIn.h"
#include "common/TestSupport.h"
#include "device/DeviceManager.h"
#include "link/Globals.h"
#include "link/SerialManager.h"
#include "sim/SimulatedDevice.h"

namespace vornix {
namespace {

using namespace std::chrono_literals;

TEST(Stop, EndsAWaitingExchangeAtOnce) {
    test::DiagnosticCapture quiet;  // the pty's refused modem-line requests
    test::LogCapture log(false);
    test::StandInConnection link;
    ASSERT_TRUE(link.connect());
    link.device().enableKeepaliveCheck(false);

    link.sim().setSilentFor("V");
    link.sim().clearReceived();
    const auto exchange = link.device().getSerialManager();
    // A time-out far beyond the test's own bound: only the stop can end this wait in time.
    auto waiting = std::async(std::launch::async, [&] {
        return exchange->sendWithResponses(READ_V_BATT_REQ, nullptr, 0, 1, 600000);
    });
    ASSERT_TRUE(link.sim().waitForRequest('V', 10s).has_value());
    link.device().stop();
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready) << "the stop did not end the wait";
    EXPECT_FALSE(waiting.get().ok());
    EXPECT_TRUE(link.device().waitUntilStopped(10s));
}

// The stop's wake-up ends the exchange under way, and only that one: once the manager is
// started again, its exchanges wait for their replies (the identification first of all).
TEST(Stop, AfterAStopAndANewStartTheExchangesWaitForTheirReplies) {
    test::DiagnosticCapture quiet;
    test::LogCapture log(false);
    test::StandInConnection link;
    ASSERT_TRUE(link.connect());
    const auto exchange = link.device().getSerialManager();
    link.device().stop();
    ASSERT_TRUE(link.device().waitUntilStopped(10s));

    link.sim().setReplyDelay(link.timing().replyTimeout * 3 / 10);  // every answer comes late
    ASSERT_TRUE(exchange->start());
    ASSERT_TRUE(link.waitForState(Connected, 20s)) << "the identification did not wait";
    link.device().enableKeepaliveCheck(false);
    const auto replies = exchange->sendWithResponses(READ_V_BATT_REQ, nullptr, 0, 1, 5000);
    ASSERT_TRUE(replies.ok()) << "the exchange did not wait for its reply";
    EXPECT_EQ(replies->size(), 1u);
}

}  // namespace
}  // namespace vornix
