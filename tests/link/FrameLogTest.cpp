// Frames are logged whole: a frame holding NUL or other control bytes from the stand-in shows
// every byte, those as \xNN, with its LF CR, whether it answers a request or comes unasked.
#include <gtest/gtest.h>

#include <future>

#include "common/PtyPair.h"
#include "common/StandIn.h"
#include "common/TestSupport.h"
#include "device/DeviceManager.h"
#include "link/Globals.h"
#include "sim/SimulatedDevice.h"

namespace vornix {
namespace {

using namespace std::chrono_literals;

TEST(FrameLog, ControlBytesAreShownAndTheLineIsNeverCut) {
    test::DiagnosticCapture quiet;  // the pty's refused modem-line requests
    test::LogCapture log;
    test::StandInConnection link;
    ASSERT_TRUE(link.connect());
    link.device().enableKeepaliveCheck(false);

    // Unasked (however the exchange sorts it): the whole frame after the NUL, terminator included.
    ASSERT_TRUE(link.sim().sendRaw(std::string("v,1\0x\x01\x1b\n\r", 9)));
    EXPECT_TRUE(test::waitFor([&] { return log.contains(" : v,1\\x00x\\x01\\x1b\n\r\n"); }))
        << "the frame was cut or passed raw";

    // The reply to a battery read, answered by hand with a NUL inside.
    link.sim().setSilentFor("V");
    link.sim().clearReceived();
    auto reading = std::async(std::launch::async, [&] { return link.device().readVBatt(); });
    ASSERT_TRUE(link.sim().waitForRequest('V', 10s).has_value());
    ASSERT_TRUE(
        link.sim().sendRaw(std::string("v,13\0"
                                       "32\n\r",
                                       9)));
    ASSERT_EQ(reading.wait_for(10s), std::future_status::ready);
    reading.get();
    EXPECT_TRUE(log.contains(" <= RESPONSE : v,13\\x0032\n\r\n"));

    EXPECT_TRUE(link.disconnect(10s));
}

}  // namespace
}  // namespace vornix
