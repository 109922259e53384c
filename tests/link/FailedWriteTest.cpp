// A request that cannot be written fails its operation at once: the stand-in pulls its cable
// while the tool is connected, so every write to the port fails with EIO. Each operation must
// fail through the failed write (one error line naming the port and errno) and never through
// the reply time-out, and nothing unsent may be logged as sent.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "common/TestSupport.h"
#include "device/DeviceManager.h"
#include "link/Globals.h"
#include "link/PtyPair.h"
#include "sim/SimulatedDevice.h"

namespace vornix {
namespace {

using namespace std::chrono_literals;

TEST(FailedWrite, EveryOperationFailsAtOnceWithOneErrorLine) {
    test::TempDir dir;
    sim::Options options;
    options.dir = dir.path();
    sim::SimulatedDevice sim(options);
    test::DiagnosticCapture quiet;  // the pty's refused modem-line requests
    test::LogCapture log;
    const std::string port = sim.portPath();

    auto device = DeviceManager::create(std::vector<std::string>{port});
    ASSERT_TRUE(test::waitFor([&] { return device->getConnectionState() == Connected; }, 15s));
    // The battery read that follows the identification, then only the test's requests.
    ASSERT_TRUE(
        test::waitFor([&] { return log.contains("DeviceManager ReadVBatt: Success"); }, 5s));
    device->enableKeepaliveCheck(false);
    sim.clearReceived();
    sim.unplug();

    const struct {
        const char* name;
        std::function<bool()> fails;
    } operations[] = {
        {"battery read", [&] { return !device->readVBatt().has_value(); }},
        {"revision read", [&] { return !device->readRevision().has_value(); }},
        {"settings read", [&] { return !device->readSettings().has_value(); }},
        {"a save", [&] { return !device->saveMotorSpeed(150); }},
        {"save and exit", [&] { return !device->saveAndExit(); }},
    };
    const std::string writeError = "SerialCommunication sendFrame : Write to " + port +
                                   " failed - " + std::strerror(EIO) + "(" + std::to_string(EIO) +
                                   ")\n";
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.name);
        log.clear();
        EXPECT_TRUE(operation.fails());
        EXPECT_EQ(log.count(writeError), 1u);
        EXPECT_FALSE(log.contains("Did not get enough responses"));  // not the time-out's way
        EXPECT_FALSE(log.contains(" => : "));                        // nothing logged as sent
    }
    EXPECT_TRUE(sim.received().empty());

    device->stop();
    EXPECT_TRUE(device->waitUntilStopped(10s));
}

}  // namespace
}  // namespace vornix
