// Frames are logged whole: a frame holding NUL or other control bytes from the stand-in shows
// every byte, those as \xNN, with its LF CR, whether it answers a request or comes unasked.
#include <gtest/gtest.h>

#include <future>

#include "common/TestSupport.h"
#include "device/DeviceManager.h"
#include "link/Globals.h"
#include "link/PtyPair.h"
#include "sim/SimulatedDevice.h"

namespace vornix {
namespace {

using namespace std::chrono_literals;

TEST(FrameLog, ControlBytesAreShownAndTheLineIsNeverCut) {
    test::TempDir dir;
    sim::Options options;
    options.dir = dir.path();
    sim::SimulatedDevice sim(options);
    test::DiagnosticCapture quiet;
    test::LogCapture log;
    auto device = DeviceManager::create(std::vector<std::string>{sim.portPath()});
    ASSERT_TRUE(test::waitFor([&] { return device->getConnectionState() == Connected; }, 15s));
    device->enableKeepaliveCheck(false);

    // Unasked (however the exchange sorts it): the whole frame after the NUL, terminator included.
    ASSERT_TRUE(sim.sendRaw(std::string("v,1\0x\x01\x1b\n\r", 9)));
    EXPECT_TRUE(test::waitFor([&] { return log.contains(" : v,1\\x00x\\x01\\x1b\n\r\n"); }))
        << "the frame was cut or passed raw";

    // The reply to a battery read, answered by hand with a NUL inside.
    sim.setSilentFor("V");
    sim.clearReceived();
    auto reading = std::async(std::launch::async, [&] { return device->readVBatt(); });
    ASSERT_TRUE(sim.waitForRequest('V', 10s).has_value());
    ASSERT_TRUE(
        sim.sendRaw(std::string("v,13\0"
                                "32\n\r",
                                9)));
    ASSERT_EQ(reading.wait_for(10s), std::future_status::ready);
    reading.get();
    EXPECT_TRUE(log.contains(" <= RESPONSE : v,13\\x0032\n\r\n"));

    device->stop();
    EXPECT_TRUE(device->waitUntilStopped(10s));
}

}  // namespace
}  // namespace vornix
