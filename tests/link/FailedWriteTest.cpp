// A request that cannot be written fails its operation at once: the stand-in pulls its cable
// while the tool is connected, so every write to the port fails with EIO. Each operation must
// fail at once, through the failed write (one error line naming the port and errno) or, once the
// hang-up has ended the link, before it; never through the reply time-out, and nothing unsent
// may be logged as sent.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "common/PtyPair.h"
#include "common/StandIn.h"
#include "common/TestSupport.h"
#include "device/DeviceManager.h"
#include "link/Globals.h"
#include "sim/SimulatedDevice.h"

namespace vornix {
namespace {

using namespace std::chrono_literals;

TEST(FailedWrite, EveryOperationFailsAtOnceWithOneErrorLine) {
    test::DiagnosticCapture quiet;  // the pty's refused modem-line requests
    test::LogCapture log;
    test::StandInConnection link;
    const std::string port = link.sim().portPath();
    ASSERT_TRUE(link.connect());
    // The battery read that follows the identification, then only the test's requests.
    ASSERT_TRUE(
        test::waitFor([&] { return log.contains("DeviceManager ReadVBatt: Success"); }, 5s));
    link.device().enableKeepaliveCheck(false);
    link.sim().clearReceived();
    link.sim().unplug();

    const struct {
        const char* name;
        std::function<bool()> fails;
    } operations[] = {
        {"battery read", [&] { return !link.device().readVBatt().has_value(); }},
        {"revision read", [&] { return !link.device().readRevision().has_value(); }},
        {"settings read", [&] { return !link.device().readSettings().has_value(); }},
        {"a save", [&] { return !link.device().saveMotorSpeed(150); }},
        {"save and exit", [&] { return !link.device().saveAndExit(); }},
    };
    // EIO from the hung-up port, or EBADF when the scan closed it in between.
    const std::string writeError =
        "SerialCommunication sendFrame : Write to " + port + " failed - ";
    // The hang-up may be seen first (the read thread finds the port broken): the link then ends
    // at once, and an operation fails before its write, as no identified device is held.
    const std::string linkEnded = " : No identified device";
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.name);
        log.clear();
        EXPECT_TRUE(operation.fails());
        EXPECT_EQ(log.count(writeError) + log.count(linkEnded), 1u);
        EXPECT_FALSE(log.contains("Did not get enough responses"));  // not the time-out's way
        EXPECT_FALSE(log.contains(" => : "));                        // nothing logged as sent
    }
    EXPECT_TRUE(link.sim().received().empty());

    EXPECT_TRUE(link.disconnect(10s));
}

}  // namespace
}  // namespace vornix
