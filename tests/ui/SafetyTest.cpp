// The window never starts the motor by accident and always lets the user leave: the question
// before the motor test (wheel, arrows, Cancel, Return, OK), quitting while the welcome sheet is
// up, the sheet centred over the window, and the question before leaving unsaved changes.
#include <QAbstractItemView>
#include <QAction>
#include <QMenuBar>
#include <QPushButton>
#include <QWheelEvent>

#include "common/WindowHarness.h"

namespace vornix::test {
namespace {

// The count covers what received() holds at the moment of the call, so a test that wants to count
// from a certain point calls clearReceived() there first. Each comparison adds 0 or 1.
std::size_t countOf(WindowHarness& h, char letter) {
    std::size_t n = 0;
    for (const auto& frame : h.device().received()) n += frame.letter() == letter;
    return n;
}

// Qt reports one wheel notch as 120 units and a turn towards the user as negative, so steps of 2
// give a delta of -240, the direction that moves down a list. sendEvent() delivers at once and
// leaves the event to its caller, so it can live on the stack and the effect can be checked on the
// next line.
void wheel(QWidget* widget, int steps) {
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120 * steps), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

TEST(Safety, TheMotorTestStartsOnlyWhenTheUserSaysSo) {
    WindowHarness h;
    ASSERT_TRUE(h.connect());
    auto* combo = h.find<QComboBox>("monitoringComboBox");
    h.device().clearReceived();

    // Over the closed box, the wheel and the arrow keys change nothing (Down opens the list).
    wheel(combo, 1);
    wheel(combo, 2);
    EXPECT_EQ(combo->currentIndex(), 0);
    for (const auto key : {Qt::Key_Down, Qt::Key_PageDown, Qt::Key_End}) {
        QTest::keyClick(combo, key);
        EXPECT_EQ(combo->currentIndex(), 0) << key;
        EXPECT_TRUE(combo->view()->isVisible()) << "the key opens the list instead: " << key;
        combo->hidePopup();
    }
    h.pumpFor(200ms);
    EXPECT_EQ(h.motorTestQuestion(), nullptr);

    // Chosen while the position sensor is watched: asked first; Cancel (also by Return, the
    // default) and Escape put the box back and the watch goes on.
    h.choose(2);
    ASSERT_TRUE(h.pumpUntil([&] { return h.text("monitoringValueLabel") != "-"; }))
        << "watching " << h.controller().monitoring() << ", polling "
        << h.controller().isPollingSensor() << ", O requests " << countOf(h, 'O') << ", status "
        << h.text("statusLabel").toStdString();
    const struct {
        const char* how;
        std::function<void(QMessageBox*)> answer;
    } refusals[] = {
        {"Cancel",
         [](QMessageBox* q) { QTest::mouseClick(q->button(QMessageBox::Cancel), Qt::LeftButton); }},
        {"Return", [](QMessageBox* q) { QTest::keyClick(q, Qt::Key_Return); }},
        {"Escape", [](QMessageBox* q) { QTest::keyClick(q, Qt::Key_Escape); }},
    };
    for (const auto& refusal : refusals) {
        h.choose(1);
        ASSERT_TRUE(h.pumpUntil([&] {
            return h.motorTestQuestion() && h.motorTestQuestion()->isVisible();
        })) << refusal.how;
        QMessageBox* question = h.motorTestQuestion();
        EXPECT_EQ(question->text(), "Start the motor test? The motor will turn.");
        EXPECT_EQ(question->defaultButton(), question->button(QMessageBox::Cancel));
        EXPECT_EQ(combo->currentIndex(), 2) << "the box shows what runs while the user decides";
        refusal.answer(question);
        ASSERT_TRUE(h.pumpUntil([&] { return h.motorTestQuestion() == nullptr; })) << refusal.how;
        EXPECT_EQ(combo->currentIndex(), 2) << refusal.how;
        EXPECT_FALSE(h.controller().isMotorTestRunning()) << refusal.how;
        EXPECT_EQ(h.controller().monitoring(), 1) << "the position watch goes on: " << refusal.how;
    }
    h.pumpFor(300ms);
    EXPECT_EQ(countOf(h, 'M'), 0u);

    // OK starts it: one M, the inputs locked.
    h.choose(1);
    ASSERT_TRUE(h.answerMotorTestQuestion(true));
    EXPECT_TRUE(h.controller().isMotorTestRunning());
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_FALSE(h.enabled("monitoringComboBox"));
    EXPECT_TRUE(h.device().waitForRequest('M'));
    EXPECT_EQ(countOf(h, 'M'), 1u);
}

// The answer was about the connection the question was asked on: a device lost meanwhile is not
// started, even once it is back (perhaps another unit).
TEST(Safety, TheMotorTestDoesNotStartOnADeviceLostWhileTheQuestionWasOpen) {
    for (const bool back : {false, true}) {
        SCOPED_TRACE(back ? "lost and back" : "lost");
        WindowHarness h;
        ASSERT_TRUE(h.connect());
        h.choose(1);
        ASSERT_TRUE(h.pumpUntil([&] { return h.motorTestQuestion() != nullptr; }, 5s));
        h.device().unplug();
        ASSERT_TRUE(h.pumpUntil([&] { return h.controller().isAwaitingReturn(); }));
        if (back) {
            h.device().replug();
            ASSERT_TRUE(h.pumpUntil(
                [&] {
                    return h.text("statusLabel") == "Connected" &&
                           !h.controller().isDeviceJobRunning();
                },
                40s));
        }
        h.device().clearReceived();
        ASSERT_TRUE(h.answerMotorTestQuestion(true));
        // Said at the answer; the search for the lost device may say more later.
        EXPECT_EQ(h.statusLine(),
                  "Motor test not started: the device was lost while the question was open");
        h.pumpFor(500ms);
        EXPECT_FALSE(h.controller().isMotorTestRunning());
        EXPECT_EQ(countOf(h, 'M'), 0u);
    }
}

TEST(Safety, TheUserCanQuitWhileTheWelcomeSheetIsUp) {
    const struct {
        const char* how;
        std::function<void(WindowHarness&)> quit;
    } ways[] = {
        {"Ctrl+Q on the sheet",
         [](WindowHarness& h) {
             // The key goes to the sheet and not to the main window, so the shortcut has to work
             // where the user's focus is while the sheet is up.
             QTest::keyClick(h.welcomePanel(), Qt::Key_Q, Qt::ControlModifier);
         }},
        {"File > Quit",
         [](WindowHarness& h) { h.window().findChild<QAction*>("quitAction")->trigger(); }},
        {"the window's close button", [](WindowHarness& h) { h.window().close(); }},
        {"the sheet's close button", [](WindowHarness& h) { h.welcomePanel()->close(); }},
    };
    for (const auto& way : ways) {
        // Every way ends with a closed window, so each one starts with a harness of its own.
        WindowHarness h(WindowHarness::noDevice());
        ASSERT_TRUE(h.welcomePanel()->isVisible());
        // Nothing holds the window's menus and close button while the sheet is up.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << way.how;
        EXPECT_TRUE(h.window().menuBar()->isEnabled()) << way.how;
        // Qt matches shortcuts against the active window, so the sheet is made active before the
        // way to quit is tried.
        QApplication::setActiveWindow(h.welcomePanel());
        way.quit(h);
        EXPECT_TRUE(h.pumpUntil([&] { return !h.window().isVisible(); }, 5s)) << way.how;
    }
}

TEST(Safety, TheSheetIsCentredOverTheWindow) {
    WindowHarness h(WindowHarness::noDevice());
    // The distance is the sum of the horizontal and vertical offsets of the two centres, worked
    // out anew at each call. QRect::center() rounds to whole pixels, so one pixel off on each axis
    // gives 2, the limit used below.
    const auto offCentre = [&] {
        return (h.welcomePanel()->geometry().center() - h.window().geometry().center())
            .manhattanLength();
    };
    EXPECT_LE(offCentre(), 2);
    // The move shifts the window's centre by (120, 70) and the resize by another (50, 20),
    // together 260 by this measure. A sheet that stayed where it was would be far beyond the limit
    // of 2.
    h.window().move(h.window().pos() + QPoint(120, 70));
    h.window().resize(h.window().size() + QSize(100, 40));
    EXPECT_TRUE(h.pumpUntil([&] { return offCentre() <= 2; }, 2s)) << offCentre();
}

// Closing the window after an Update that no Save & Exit followed asks first.
TEST(Safety, LeavingUnsavedChangesAsksFirst) {
    enum class Answer { Cancel, QuitWithoutSaving, SaveAndExit };
    const struct {
        Answer answer;
        bool closes;
        std::size_t saveAndExits;
    } cases[] = {
        {Answer::Cancel, false, 0},
        {Answer::QuitWithoutSaving, true, 0},
        {Answer::SaveAndExit, true, 1},
    };
    for (const auto& c : cases) {
        WindowHarness h;
        ASSERT_TRUE(h.connect());
        // Quitting before any change asks nothing.
        EXPECT_FALSE(h.controller().hasUnsavedChanges());
        ASSERT_TRUE(h.clickAndWait("updateBasicButton"));
        EXPECT_TRUE(h.controller().hasUnsavedChanges());
        h.device().clearReceived();
        h.window().close();
        QMessageBox* question = nullptr;
        ASSERT_TRUE(h.pumpUntil(
            [&] { return (question = h.window().findChild<QMessageBox*>("unsavedQuestion")); }));
        EXPECT_TRUE(h.window().isVisible()) << "not closed while asking";
        EXPECT_EQ(question->text(), "The device has changes that are not saved.");
        QList<QString> buttons;
        for (QAbstractButton* b : question->buttons())
            buttons << WindowHarness::displayed(b->text());
        EXPECT_TRUE(buttons.contains("Save & Exit") && buttons.contains("Quit without saving") &&
                    buttons.contains("Cancel"))
            << buttons.join(", ").toStdString();
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* b : question->buttons()) {
            const QString shown = WindowHarness::displayed(b->text());
            if ((c.answer == Answer::Cancel && shown == "Cancel") ||
                (c.answer == Answer::QuitWithoutSaving && shown == "Quit without saving") ||
                (c.answer == Answer::SaveAndExit && shown == "Save & Exit"))
                chosen = b;
        }
        ASSERT_NE(chosen, nullptr);
        QTest::mouseClick(chosen, Qt::LeftButton);
        if (c.closes) {
            EXPECT_TRUE(h.pumpUntil([&] { return !h.window().isVisible(); }, 5s))
                << static_cast<int>(c.answer);
        }
        h.pumpFor(300ms);
        EXPECT_EQ(h.window().isVisible(), !c.closes) << static_cast<int>(c.answer);
        EXPECT_EQ(countOf(h, 'Z'), c.saveAndExits) << static_cast<int>(c.answer);
    }
}

}  // namespace
}  // namespace vornix::test
