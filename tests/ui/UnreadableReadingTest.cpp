// A watched sensor that answers with nothing readable, against the stand-in over a pty: the
// reading shows "-", the status bar says so once for the watch, and the link stays.
#include "common/WindowHarness.h"

namespace vornix::test {
namespace {

TEST(UnreadableReading, ShowsADashSaysItOnceAndKeepsTheLink) {
    WindowHarness h;
    ASSERT_TRUE(h.connect());
    h.device().setIR(512);
    h.choose(3);
    ASSERT_TRUE(h.pumpUntil([&] { return h.text("monitoringValueLabel") == "512"; }));

    h.device().setFault('N', sim::Fault::NonNumeric);
    ASSERT_TRUE(h.pumpUntil([&] { return h.text("monitoringValueLabel") == "-"; }));
    EXPECT_EQ(h.statusLine(), "The device answered something unreadable: \"IR: abc\"");
    // Another unreadable answer is not said again: the first one's line stays.
    h.device().setFault('N', sim::Fault::WrongLetter);
    h.device().clearReceived();
    ASSERT_TRUE(h.pumpUntil([&] { return h.device().received().size() >= 2; }));
    EXPECT_EQ(h.statusLine(), "The device answered something unreadable: \"IR: abc\"");
    EXPECT_EQ(h.text("monitoringValueLabel"), "-");

    h.device().clearFaults();
    ASSERT_TRUE(h.pumpUntil([&] { return h.text("monitoringValueLabel") == "512"; }));
    EXPECT_EQ(h.text("statusLabel"), "Connected") << "the link outlived the unreadable answers";
    for (const auto& frame : h.device().received()) EXPECT_NE(frame.letter(), 'B');
}

}  // namespace
}  // namespace vornix::test
