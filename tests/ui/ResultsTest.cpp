// The window says what happened: each Update's result line and the marks of fields the device
// did not confirm, an Update that stops at the loss of the device, Save & Exit sent or not, the
// battery at connect, a lost device shown in every mode, and why a search found nothing.
#include <unistd.h>

#include <QRegularExpression>
#include <map>

#include "common/WindowHarness.h"
#include "link/serial.h"
#include "support/AccessCode.h"
#include "ui/ConnectionPanel.h"

namespace vornix::test {
namespace {

void unlockAdvanced(WindowHarness& h) {
    ASSERT_TRUE(storeAccessCode("2580").ok());
    ASSERT_TRUE(h.unlock("2580"));
    ASSERT_TRUE(h.find("advancedView")->isVisible());
}

bool marked(WindowHarness& h, const char* field) {
    return h.find(field)->property("unconfirmed").toBool();
}

TEST(Results, EachUpdateSaysWhatWasSavedAndMarksWhatWasNotConfirmed) {
    const struct {
        char letter;
        sim::Fault fault;
        const char* panel;
        const char* line;
        const char* markedField;  // null: none marked
    } cases[] = {
        {'S', sim::Fault::None, "updateAdvancedButton",
         "Saved: motor speed, motor current limit, IR detection threshold", nullptr},
        {'S', sim::Fault::WrongEcho, "updateAdvancedButton",
         "Saved: motor current limit, IR detection threshold. Not confirmed by the device: motor "
         "speed (sent 150)",
         "motorTorqueTextField"},
        {'I', sim::Fault::NonNumeric, "updateAdvancedButton",
         "Saved: motor speed, motor current limit. Not confirmed by the device: IR detection "
         "threshold (sent 55)",
         "detectionThresholdTextField"},
        {'T', sim::Fault::Silent, "updateBasicButton",
         "Saved: clockwise rotation, counter-clockwise rotation. Not confirmed by the device: wait "
         "time (sent 2 h 15 min)",
         "waitTimeMinutesBasicTextField"},
        {'R', sim::Fault::NoContent, "updateBasicButton",
         "Saved: counter-clockwise rotation, wait time. Not confirmed by the device: clockwise "
         "rotation (sent 5)",
         "clockWiseBasicTextField"},
    };
    WindowHarness h;
    ASSERT_TRUE(h.connect());
    unlockAdvanced(h);
    for (const auto& c : cases) {
        h.type("clockWiseBasicTextField", "5");
        h.type("waitTimeHoursBasicTextField", "2");
        h.type("waitTimeMinutesBasicTextField", "15");
        h.type("motorTorqueTextField", "150");
        h.type("detectionThresholdTextField", "55");
        h.device().setFault(c.letter, c.fault);
        ASSERT_TRUE(h.clickAndWait(c.panel));
        h.device().clearFaults();
        EXPECT_EQ(h.statusLine(), c.line);
        for (const char* field : {"clockWiseBasicTextField", "waitTimeMinutesBasicTextField",
                                  "motorTorqueTextField", "detectionThresholdTextField"}) {
            const bool expected = c.markedField && std::string_view(field) == c.markedField;
            EXPECT_EQ(marked(h, field), expected) << c.line << " / " << field;
        }
        if (c.markedField) {
            EXPECT_TRUE(h.find(c.markedField)->toolTip().startsWith("Not confirmed by the device"))
                << c.line;
            EXPECT_EQ(h.find(c.markedField)->accessibleDescription(),
                      h.find(c.markedField)->toolTip());
            // The mark stays until the next confirmed save of that setting, or a read.
            ASSERT_TRUE(h.clickAndWait("refreshBasicButton"));
            EXPECT_FALSE(marked(h, c.markedField)) << c.line;
            EXPECT_FALSE(h.find(c.markedField)->toolTip().startsWith("Not confirmed")) << c.line;
        }
    }
}

bool markedNotSent(WindowHarness& h, const char* field) {
    return h.find(field)->property("notSent").toBool();
}

// After an Update each field shows what the device holds: an emptied field saved 0 and says 0.
TEST(Results, ASavedFieldShowsTheValueTheDeviceNowHolds) {
    WindowHarness h;
    ASSERT_TRUE(h.connect());
    h.type("clockWiseBasicTextField", "");
    h.type("waitTimeHoursBasicTextField", "2");
    h.type("waitTimeMinutesBasicTextField", "");
    ASSERT_TRUE(h.clickAndWait("updateBasicButton"));
    EXPECT_EQ(h.statusLine(), "Saved: clockwise rotation, counter-clockwise rotation, wait time");
    EXPECT_EQ(h.device().settings().posRotation, 0);
    EXPECT_EQ(h.device().settings().cycleTimeoutMins, 120);
    EXPECT_EQ(h.text("clockWiseBasicTextField"), "0");
    EXPECT_EQ(h.text("waitTimeHoursBasicTextField"), "2");
    EXPECT_EQ(h.text("waitTimeMinutesBasicTextField"), "0");
    EXPECT_TRUE(h.tools().unwrittenEdits().empty()) << "the fields are what the device holds";
}

// Cut off by the loss of the device: the line names each setting's fate and stays while the
// window waits; the fields show saved, not confirmed and not sent apart.
TEST(Results, AnUpdateStopsAtTheLossOfTheDeviceAndSaysWhatBecameOfEachSetting) {
    WindowHarness h;
    ASSERT_TRUE(h.connect());
    // Where the connection bar's values and the panel's fields are on the window.
    const auto places = [&] {
        std::map<std::string, std::string> at;
        for (const char* name : {"revisionCaptionLabel", "revisionLabel", "batteryCaptionLabel",
                                 "batteryLevelLabel", "connectButton", "clockWiseBasicTextField",
                                 "counterClockWiseBasicTextField", "waitTimeHoursBasicTextField",
                                 "waitTimeMinutesBasicTextField", "updateBasicButton"}) {
            const QWidget* w = h.find(name);
            const QPoint p = w->mapTo(&h.window(), QPoint());
            at[name] = QStringLiteral("%1,%2 %3x%4")
                           .arg(p.x())
                           .arg(p.y())
                           .arg(w->width())
                           .arg(w->height())
                           .toStdString();
        }
        return at;
    };
    const auto connectedPlaces = places();
    h.type("clockWiseBasicTextField", "6");
    // The counter-clockwise save's echo comes late but in time: the cable is pulled before.
    h.device().setReplyDelayFor('L', testTiming().replyTimeout * 4 / 5);
    h.device().clearReceived();
    h.click("updateBasicButton");
    ASSERT_TRUE(h.device().waitForRequest('L'));
    h.device().unplug();
    ASSERT_TRUE(h.waitIdle());
    // The save under way is not confirmed; the battery read after it finds the device gone.
    const QString line =
        "Connection lost during the Update. Saved: clockwise rotation. Not confirmed by the "
        "device: counter-clockwise rotation (sent 2). Not sent, the device was lost: wait time";
    EXPECT_EQ(h.statusLine(), line);
    ASSERT_TRUE(h.pumpUntil([&] { return h.controller().isAwaitingReturn(); }));
    ASSERT_TRUE(h.pumpUntil([&] { return h.controller().deviceManager() == nullptr; }, 30s))
        << "the core's search ends after its two passes";
    EXPECT_EQ(h.statusLine(), line) << "kept while the window waits";

    EXPECT_EQ(h.text("clockWiseBasicTextField"), "6");
    EXPECT_FALSE(marked(h, "clockWiseBasicTextField") ||
                 markedNotSent(h, "clockWiseBasicTextField"));
    EXPECT_TRUE(marked(h, "counterClockWiseBasicTextField"));
    EXPECT_FALSE(markedNotSent(h, "counterClockWiseBasicTextField"));
    for (const char* field : {"waitTimeHoursBasicTextField", "waitTimeMinutesBasicTextField"}) {
        EXPECT_TRUE(markedNotSent(h, field)) << field;
        EXPECT_FALSE(marked(h, field)) << field;
        EXPECT_TRUE(h.find(field)->toolTip().startsWith("Not sent")) << "the field says so too";
        EXPECT_EQ(h.find(field)->accessibleDescription(), h.find(field)->toolTip());
    }
    // Neither the long status nor the marks' frames move anything.
    h.pumpFor(100ms);
    EXPECT_EQ(h.text("statusLabel"), QString::fromUtf8(ConnectionPanel::DEVICE_LOST_TEXT));
    EXPECT_EQ(places(), connectedPlaces);
}

// The loss cuts off the last save of the Update, so every setting was sent: the line still says
// what became of each one, and is not replaced by the loss's own ("the values read before").
TEST(Results, AnUpdateWhoseLastSaveTheLossCutOffStillSaysWhatWasSaved) {
    WindowHarness h;
    ASSERT_TRUE(h.connect());
    h.type("clockWiseBasicTextField", "6");
    h.device().setReplyDelayFor('T', testTiming().replyTimeout * 4 / 5);
    h.device().clearReceived();
    h.click("updateBasicButton");
    ASSERT_TRUE(h.device().waitForRequest('T'));
    h.device().unplug();
    ASSERT_TRUE(h.waitIdle());
    ASSERT_TRUE(h.pumpUntil([&] { return h.controller().isAwaitingReturn(); }));
    h.pumpFor(100ms);
    const QString line =
        "Connection lost during the Update. Saved: clockwise rotation, counter-clockwise "
        "rotation. Not confirmed by the device: wait time (sent 1 h 30 min)";
    EXPECT_EQ(h.statusLine(), line);
    EXPECT_TRUE(marked(h, "waitTimeMinutesBasicTextField"));
}

// The settings read at connect failed, so the fields are empty: an Update writes only what was
// typed (a field the user emptied saves 0), never a 0 in place of a setting nobody saw.
TEST(Results, AnUpdateAfterAFailedReadWritesOnlyWhatWasTyped) {
    WindowHarness h;
    h.device().setFault('G', sim::Fault::Silent);
    ASSERT_TRUE(h.connect());
    ASSERT_EQ(h.text("counterClockWiseBasicTextField"), "");
    h.type("clockWiseBasicTextField", "5");
    h.device().clearReceived();
    ASSERT_TRUE(h.clickAndWait("updateBasicButton"));
    EXPECT_EQ(h.requestsBesideKeepAlive(), std::vector<std::string>{"R5"});
    EXPECT_EQ(h.statusLine(), "Saved: clockwise rotation");

    h.type("counterClockWiseBasicTextField", "7");
    h.type("counterClockWiseBasicTextField", "");
    h.device().clearReceived();
    ASSERT_TRUE(h.clickAndWait("updateBasicButton"));
    EXPECT_EQ(h.requestsBesideKeepAlive(), (std::vector<std::string>{"R5", "L0"}));
    EXPECT_EQ(h.device().settings().negRotation, 0);
}

TEST(Results, SaveAndExitSaysWhetherItWentOut) {
    WindowHarness h;
    ASSERT_TRUE(h.connect());
    h.device().unplug();
    ASSERT_TRUE(h.clickAndWait("connectButton"));
    // The hang-up is noticed at once, so the loss's own line may come after the refusal and
    // replace it: either says the truth, neither may say the Save & Exit was sent.
    const QString line = h.statusLine();
    EXPECT_TRUE(line ==
                    "Could not send Save & Exit: the device is gone; your changes are not saved on "
                    "the device" ||
                line.startsWith("Connection lost."))
        << line.toStdString();
    EXPECT_NE(h.controller().deviceManager(), nullptr) << "the search for the device goes on";
}

// The revision and battery last received stay after the device has gone, greyed, with the time
// they were read; a device connected again shows its own.
TEST(Results, TheBatteryShowsAtConnectAndTheLastValuesStayAsLastRead) {
    for (const bool lost : {true, false}) {
        SCOPED_TRACE(lost ? "lost" : "Save & Exit");
        WindowHarness h;
        h.device().setBatteryRaw(1338);
        ASSERT_TRUE(h.connect());
        // Read right after the identification, not 3 s later by the keep-alive.
        EXPECT_TRUE(h.pumpUntil([&] { return h.text("batteryLevelLabel") == "12.1 V"; }, 1500ms))
            << h.text("batteryLevelLabel").toStdString();
        for (const char* label : {"revisionLabel", "batteryLevelLabel"}) {
            EXPECT_TRUE(h.enabled(label)) << label;
            EXPECT_TRUE(h.find(label)->toolTip().isEmpty()) << label;
        }
        if (lost) {
            h.device().unplug();
            ASSERT_TRUE(h.pumpUntil([&] { return h.controller().isAwaitingReturn(); }, 30s));
        } else {
            ASSERT_TRUE(h.clickAndWait("connectButton"));
            ASSERT_TRUE(h.pumpUntil([&] { return h.text("statusLabel") == "Disconnected"; }));
        }
        EXPECT_EQ(h.text("revisionLabel"), "Rev. 1.2");
        EXPECT_EQ(h.text("batteryLevelLabel"), "12.1 V");
        for (const char* label : {"revisionLabel", "batteryLevelLabel"}) {
            EXPECT_FALSE(h.enabled(label)) << "greyed: " << label;
            const QString tip = h.find(label)->toolTip();
            EXPECT_TRUE(QRegularExpression("^Last read at \\d\\d:\\d\\d:\\d\\d; the device is not "
                                           "connected$")
                            .match(tip)
                            .hasMatch())
                << tip.toStdString();
            EXPECT_EQ(h.find(label)->accessibleDescription(), tip);
        }
        h.device().setBatteryRaw(1300);
        if (lost) {
            h.device().replug();
        } else {
            h.click("connectButton");  // Open
        }
        ASSERT_TRUE(h.pumpUntil([&] { return h.text("batteryLevelLabel") == "11.7 V"; }, 40s))
            << h.text("batteryLevelLabel").toStdString();
        ASSERT_TRUE(h.pumpUntil([&] { return h.enabled("revisionLabel"); }));
        EXPECT_TRUE(h.enabled("batteryLevelLabel"));
        EXPECT_TRUE(h.find("batteryLevelLabel")->toolTip().isEmpty());
    }
}

// However the device is being used, its loss shows within the core's 5 s (with room for a busy
// machine).
TEST(Results, ALostDeviceShowsInEveryMode) {
    const struct {
        const char* mode;
        std::function<void(WindowHarness&)> enter;
    } modes[] = {
        {"idle", [](WindowHarness&) {}},
        {"position watch", [](WindowHarness& h) { h.choose(2); }},
        {"IR watch", [](WindowHarness& h) { h.choose(3); }},
        {"after the motor test",
         [](WindowHarness& h) {
             h.choose(1);
             ASSERT_TRUE(h.answerMotorTestQuestion(true));
             ASSERT_TRUE(h.pumpUntil([&] { return !h.controller().isMotorTestRunning(); }, 20s));
         }},
    };
    for (const auto& m : modes) {
        WindowHarness::Setup setup;
        setup.device.motorSamplePeriod = 30ms;
        setup.device.motorSamplesPerPass = 3;
        WindowHarness h(setup);
        ASSERT_TRUE(h.connect()) << m.mode;
        m.enter(h);
        h.pumpFor(testTiming().sensorPollPeriod * 6 / 5);  // a watch is past its first read
        const auto lostAt = std::chrono::steady_clock::now();
        h.device().unplug();
        ASSERT_TRUE(h.pumpUntil([&] { return h.text("statusLabel") != "Connected"; }, 20s))
            << m.mode;
        EXPECT_LT(std::chrono::steady_clock::now() - lostAt, 8s) << m.mode;
        EXPECT_FALSE(h.enabled("updateBasicButton")) << m.mode;
    }
}

// A port held by another program: the welcome sheet names the holder and the fix.
TEST(Results, ASearchThatFindsNothingSaysWhyOnTheSheet) {
    WindowHarness h;
    auto holder = SerialPort::open(h.device().portPath());
    ASSERT_TRUE(holder);
    h.click("welcomeOpenButton");
    ASSERT_TRUE(h.pumpUntil(
        [&] { return h.text("welcomeStatusLabel").startsWith("Could not find device"); }, 30s));
    holder.value().reset();
    const QString shown = h.text("welcomeStatusLabel");
    EXPECT_TRUE(shown.contains(QString::fromStdString(h.device().portPath()) +
                               " busy (held by PID " + QString::number(::getpid())))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains("close that program, then press Open.")) << shown.toStdString();
    EXPECT_TRUE(h.welcomePanel()->isVisible());
}

}  // namespace
}  // namespace vornix::test
