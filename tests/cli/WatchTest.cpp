// vornix-conf watch and motor-test run as a user runs them, against the stand-in: an answer
// that holds no reading is a missed reading (one stderr line, counted, exit 1 at the end), never
// a loss; and the motor test notices a hang-up even when a new terminal takes the port's name.
#include <gtest/gtest.h>

#include "common/CliFixture.h"

namespace vornix::test {
namespace {

class WatchTest : public CliTest {};

TEST_F(WatchTest, AnAnswerWithoutAReadingIsAMissedReadingThatCounts) {
    const struct {
        const char* sensor;
        char letter;
        Fault fault;
        const char* line;
    } cases[] = {
        {"ir", 'N', Fault::WrongLetter, "unreadable answer to the ir read: \"n,512\""},
        {"ir", 'N', Fault::NonNumeric, "unreadable answer to the ir read: \"IR: abc\""},
        {"reed", 'O', Fault::NonNumeric, "unreadable answer to the reed read: \"o,abc\""},
        {"reed", 'O', Fault::NoContent, "unreadable answer to the reed read: \"o,\""},
    };
    m_device->setIR(512);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        m_device->clearFaults();
        m_device->setFault(c.letter, c.fault);
        m_device->clearReceived();
        const auto result = run({"watch", c.sensor, "--count", "4"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        const std::string line = "vornix-conf: " + std::string(c.line) + "\n";
        std::string expected;
        for (int i = 0; i < 4; ++i) expected += line;
        EXPECT_EQ(result.err, expected) << "one line per step, no loss";
        EXPECT_EQ(countRequests(c.letter), 4u);
        EXPECT_EQ(countRequests('B'), 1u) << "the link stayed: no new identification";
    }
}

// Readable and unreadable steps mixed: the readings are printed, each unreadable step says so
// on stderr, and the run still ends after --count steps with exit 1.
TEST_F(WatchTest, ReadingsGoOnAfterAnUnreadableAnswer) {
    m_device->setIR(40);
    m_device->setFault('N', Fault::NonNumeric);
    CliProcess watch({"watch", "ir", "--count", "3"}, env());
    // The fault goes once the tool has read the unreadable answer, not when the request comes:
    // the stand-in answers after that, and a fault cleared in between is never seen.
    ASSERT_TRUE(waitFor([&] { return watch.err().find("unreadable") != std::string::npos; }, 15s));
    m_device->clearFaults();
    const auto result = watch.wait(30s);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "40\n40\n");
    EXPECT_EQ(result.err, "vornix-conf: unreadable answer to the ir read: \"IR: abc\"\n");
}

// A hang-up is a loss even when a new terminal takes the port's name at once (the stand-in
// unplugged and plugged again): the motor test ends within seconds, not at its time-out.
TEST_F(WatchTest, MotorTestNoticesAHangUpUnderTheSameName) {
    m_device->setMotorPace(200ms, 50);  // 10 s a pass: the test runs on through the hang-up
    CliProcess test({"motor-test", "--timeout", "60"}, env());
    ASSERT_TRUE(waitFor([&] { return test.out().find("current") != std::string::npos; }, 15s));
    const auto hungUp = std::chrono::steady_clock::now();
    m_device->unplug();
    m_device->replug();
    const auto result = test.wait(30s);
    EXPECT_LT(std::chrono::steady_clock::now() - hungUp, 5s);
    EXPECT_EQ(result.status, 1);
    expectOneFailureLine(result, "device lost: " + m_device->portPath() + " hung up");
}

}  // namespace
}  // namespace vornix::test
