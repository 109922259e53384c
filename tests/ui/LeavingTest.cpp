// Nothing the device or the panels hold is left without a word: the question before quitting
// holds after a loss, a return or a Stop, and for a save the device did not confirm; its Save &
// Exit leaves the window open when it could not be sent; values typed but never written are
// asked about at quit and at Save & Exit.
#include "common/WindowHarness.h"

namespace vornix::test {
namespace {

bool connectedAndIdle(WindowHarness& h) {
    const auto mngr = h.controller().deviceManager();
    return h.text("statusLabel") == "Connected" && mngr &&
           mngr->getConnectionState() == Connected && !h.controller().isDeviceJobRunning();
}

bool closes(WindowHarness& h) {
    return h.pumpUntil([&] { return !h.window().isVisible(); }, 5s);
}

TEST(Leaving, TheDeviceKeepsItsUnsavedChangesWhateverHappensToTheLink) {
    enum class After { Nothing, DeviceBack, LostAndStopped };
    const struct {
        const char* name;
        sim::Fault fault;  // on each save of the basic panel
        After after;
    } cases[] = {
        {"saved", sim::Fault::None, After::Nothing},
        // Sent, and perhaps kept: the device may hold it.
        {"sent, not confirmed", sim::Fault::NoContent, After::Nothing},
        {"saved, then unplugged and back", sim::Fault::None, After::DeviceBack},
        {"saved, then lost and stopped", sim::Fault::None, After::LostAndStopped},
        {"not confirmed, then lost and stopped", sim::Fault::WrongEcho, After::LostAndStopped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowHarness h;
        ASSERT_TRUE(h.connect());
        for (const char letter : {'R', 'L', 'T'}) h.device().setFault(letter, c.fault);
        ASSERT_TRUE(h.clickAndWait("updateBasicButton"));
        h.device().clearFaults();
        if (c.after != After::Nothing) {
            h.device().unplug();
            ASSERT_TRUE(h.pumpUntil([&] { return h.controller().isAwaitingReturn(); }));
            if (c.after == After::DeviceBack) {
                h.device().replug();
                ASSERT_TRUE(h.pumpUntil([&] { return connectedAndIdle(h); }, 40s));
            } else {
                h.click("connectButton");  // Stop
                ASSERT_TRUE(h.pumpUntil([&] { return h.text("statusLabel") == "Disconnected"; }));
            }
        }

        h.window().close();
        QMessageBox* question = h.question("unsavedQuestion");
        ASSERT_NE(question, nullptr) << "quit without asking";
        EXPECT_TRUE(h.window().isVisible());
        const QStringList buttons = WindowHarness::buttonsOf(question);
        // Save & Exit is offered only while the device is there to receive it.
        EXPECT_EQ(buttons.contains("Save & Exit"), c.after != After::LostAndStopped)
            << buttons.join(", ").toStdString();
        ASSERT_TRUE(WindowHarness::answer(question, "Quit without saving"));
        EXPECT_TRUE(closes(h));
    }
}

TEST(Leaving, TheQuestionsSaveAndExitKeepsTheWindowOpenWhenItCouldNotBeSent) {
    const struct {
        const char* name;
        bool lossShownFirst;  // the window has shown the loss before the answer
    } cases[] = {
        {"unplugged as the answer is given", false},
        {"lost while the question was open", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowHarness h;
        ASSERT_TRUE(h.connect());
        ASSERT_TRUE(h.clickAndWait("updateBasicButton"));
        h.window().close();
        QMessageBox* question = h.question("unsavedQuestion");
        ASSERT_NE(question, nullptr);
        h.device().unplug();
        if (c.lossShownFirst) {
            ASSERT_TRUE(h.pumpUntil([&] { return h.controller().isAwaitingReturn(); }));
        }
        ASSERT_TRUE(WindowHarness::answer(question, "Save & Exit"));
        ASSERT_TRUE(h.waitIdle());
        h.pumpFor(300ms);
        EXPECT_TRUE(h.window().isVisible()) << "closed although nothing was saved";
        // Unplugged as the answer is given, the loss's own line may come after the refusal and
        // replace it (the hang-up is noticed at once); either is true.
        EXPECT_TRUE(h.statusLine().startsWith("Could not send Save & Exit") ||
                    (!c.lossShownFirst && h.statusLine().startsWith("Connection lost.")))
            << h.statusLine().toStdString();
        EXPECT_EQ(h.device().saveCount(), 0);
        EXPECT_TRUE(h.controller().hasUnsavedChanges());
    }
}

TEST(Leaving, TypedValuesNotWrittenAreAskedAboutAtQuitAndAtSaveAndExit) {
    enum class Via { Quit, SaveAndExit };
    const struct {
        Via via;
        const char* answer;
        std::uint16_t clockwiseOnDevice;  // after the answer (3 before)
        const char* fieldAfter;
        bool askedAboutUnsaved;  // quitting: the values written are not saved yet
        int saveAndExits;
    } cases[] = {
        {Via::Quit, "Write them first", 9, "9", true, 0},
        {Via::Quit, "Discard them", 3, "3", false, 0},
        {Via::Quit, "Cancel", 3, "9", false, 0},
        {Via::SaveAndExit, "Write them first", 9, "9", false, 1},
        {Via::SaveAndExit, "Discard them", 3, "3", false, 1},
        {Via::SaveAndExit, "Cancel", 3, "9", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.via == Via::Quit ? "quit, " : "Save & Exit, ") + c.answer);
        WindowHarness h;
        ASSERT_TRUE(h.connect());
        h.type("clockWiseBasicTextField", "9");
        if (c.via == Via::Quit)
            h.window().close();
        else
            h.click("connectButton");
        QMessageBox* question = h.question("unwrittenQuestion");
        ASSERT_NE(question, nullptr) << "not asked";
        EXPECT_EQ(question->text(), "Typed but not written to the device: clockwise rotation.");
        EXPECT_TRUE(h.window().isVisible());
        ASSERT_TRUE(WindowHarness::answer(question, c.answer));
        ASSERT_TRUE(h.waitIdle());
        QMessageBox* unsaved = h.question("unsavedQuestion", c.askedAboutUnsaved ? 5s : 300ms);
        EXPECT_EQ(unsaved != nullptr, c.askedAboutUnsaved);
        if (c.saveAndExits > 0) {
            ASSERT_TRUE(h.pumpUntil([&] { return h.device().saveCount() == c.saveAndExits; }));
        } else {
            h.pumpFor(300ms);
        }
        EXPECT_EQ(h.device().settings().posRotation, c.clockwiseOnDevice);
        EXPECT_EQ(h.device().saveCount(), c.saveAndExits);
        EXPECT_EQ(h.text("clockWiseBasicTextField"), c.fieldAfter);
        if (c.via == Via::Quit && std::string_view(c.answer) == "Discard them") {
            EXPECT_TRUE(closes(h));
        } else {
            EXPECT_TRUE(h.window().isVisible());
        }
        if (unsaved) WindowHarness::answer(unsaved, "Quit without saving");
    }
}

}  // namespace
}  // namespace vornix::test
