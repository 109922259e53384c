// The window against the device stand-in over a real pty: the whole workflow once end to end,
// then the device lost while connected, the end of an earlier connection while a new one
// starts, the one sensor watch at a time, the motor test's passes and its silence limit, and
// quitting.
#include <QCheckBox>

#include "common/WindowHarness.h"
#include "support/AccessCode.h"

namespace vornix::test {
namespace {

WindowHarness::Setup fastMotorTest() {
    WindowHarness::Setup setup;
    setup.device.motorSamplePeriod = 30ms;
    setup.device.motorSamplesPerPass = 4;
    return setup;
}

std::size_t countOf(WindowHarness& h, char letter) {
    std::size_t n = 0;
    for (const auto& frame : h.device().received()) n += frame.letter() == letter;
    return n;
}

bool inputsEnabled(WindowHarness& h) {
    return h.enabled("connectButton") && h.enabled("monitoringComboBox") &&
           h.enabled("updateBasicButton");
}

TEST(Workflow, EndToEnd) {
    WindowHarness h(fastMotorTest());
    h.device().setBatteryRaw(1338);
    h.device().setSettings({250, 40, 3, 2, 80, 90});

    // Launch: the sheet; Open starts the search; the device is found.
    ASSERT_TRUE(h.welcomePanel()->isVisible());
    ASSERT_TRUE(h.connect());
    EXPECT_FALSE(h.welcomePanel()->isVisible()) << "the sheet ends when connected";
    EXPECT_EQ(h.text("connectButton"), "Save & Exit");
    EXPECT_TRUE(inputsEnabled(h));
    EXPECT_EQ(h.text("revisionLabel"), "Rev. 1.2");
    EXPECT_FALSE(h.find("scanProgress")->isVisible());

    // The fields hold the device's settings (90 minutes are 1 h 30 min).
    EXPECT_EQ(h.text("clockWiseBasicTextField"), "3");
    EXPECT_EQ(h.text("counterClockWiseBasicTextField"), "2");
    EXPECT_EQ(h.text("waitTimeHoursBasicTextField"), "1");
    EXPECT_EQ(h.text("waitTimeMinutesBasicTextField"), "30");
    EXPECT_EQ(h.text("motorTorqueTextField"), "80");
    EXPECT_EQ(h.text("motorProtectionTextField"), "250");
    EXPECT_EQ(h.text("detectionThresholdTextField"), "40");
    EXPECT_TRUE(h.pumpUntil([&] { return h.text("batteryLevelLabel") == "12.1 V"; }))
        << "keep-alive reading";

    // Update basic: exactly the R, L and T frames with the fields' values go out.
    h.type("clockWiseBasicTextField", "5");
    h.type("counterClockWiseBasicTextField", "4");
    h.type("waitTimeHoursBasicTextField", "2");
    h.type("waitTimeMinutesBasicTextField", "15");
    h.device().clearReceived();
    ASSERT_TRUE(h.clickAndWait("updateBasicButton"));
    EXPECT_EQ(h.requestsBesideKeepAlive(), (std::vector<std::string>{"R5", "L4", "T135"}));
    EXPECT_EQ(h.statusLine(), "Saved: clockwise rotation, counter-clockwise rotation, wait time");
    sim::Settings stored = h.device().settings();
    EXPECT_EQ(stored.posRotation, 5);
    EXPECT_EQ(stored.negRotation, 4);
    EXPECT_EQ(stored.cycleTimeoutMins, 135);
    EXPECT_TRUE(inputsEnabled(h));

    // With a direction unticked its rotation is saved as 0 and the field keeps its text.
    h.click("counterClockWiseButton");
    EXPECT_FALSE(h.enabled("counterClockWiseBasicTextField"));
    h.device().clearReceived();
    ASSERT_TRUE(h.clickAndWait("updateBasicButton"));
    EXPECT_EQ(h.requestsBesideKeepAlive(), (std::vector<std::string>{"R5", "L0", "T135"}));
    EXPECT_EQ(h.text("counterClockWiseBasicTextField"), "4");
    EXPECT_FALSE(h.enabled("counterClockWiseBasicTextField"));

    // Refresh reads the device again; the check boxes stay as the user left them.
    h.device().clearReceived();
    ASSERT_TRUE(h.clickAndWait("refreshBasicButton"));
    EXPECT_EQ(h.requestsBesideKeepAlive(), (std::vector<std::string>{"G"}));
    EXPECT_EQ(h.statusLine(), "Settings read from the device");
    EXPECT_EQ(h.text("counterClockWiseBasicTextField"), "0");
    EXPECT_FALSE(h.find<QCheckBox>("counterClockWiseButton")->isChecked());

    // Access code, then update advanced: S, C and I in this order.
    ASSERT_TRUE(storeAccessCode("2580").ok());
    ASSERT_TRUE(h.unlock("2580"));
    ASSERT_TRUE(h.find("advancedView")->isVisible());
    h.type("motorTorqueTextField", "150");
    h.type("motorProtectionTextField", "300");
    h.type("detectionThresholdTextField", "55");
    h.device().clearReceived();
    ASSERT_TRUE(h.clickAndWait("updateAdvancedButton"));
    EXPECT_EQ(h.requestsBesideKeepAlive(), (std::vector<std::string>{"S150", "C300", "I55"}));
    stored = h.device().settings();
    EXPECT_EQ(stored.motorSpeed, 150);
    EXPECT_EQ(stored.currThreshold, 300);
    EXPECT_EQ(stored.minIRDetection, 55);

    // Position sensor watch: the name at once, "-" until the first reading.
    h.device().setReed(1);
    h.choose(2);
    EXPECT_EQ(h.text("monitoringNameLabel"), "Position sensor :");
    EXPECT_EQ(h.text("monitoringValueLabel"), "-");
    EXPECT_EQ(h.controller().monitoring(), 1);
    EXPECT_TRUE(h.pumpUntil([&] { return h.text("monitoringValueLabel") == "1"; }));
    EXPECT_TRUE(h.device().waitForRequest('O'));
    EXPECT_TRUE(inputsEnabled(h)) << "a sensor watch leaves the inputs enabled";

    // IR sensor: the same poller reads the other sensor from now on.
    h.device().setIR(512);
    h.choose(3);
    EXPECT_EQ(h.text("monitoringNameLabel"), "IR sensor :");
    EXPECT_TRUE(h.pumpUntil([&] { return h.text("monitoringValueLabel") == "512"; }));
    EXPECT_TRUE(h.controller().isPollingSensor());

    // Motor test: asked first; inputs locked for both passes; the second pass end unlocks them.
    h.device().clearReceived();
    h.choose(1);
    ASSERT_TRUE(h.answerMotorTestQuestion(true));
    EXPECT_EQ(h.text("monitoringNameLabel"), "Motor current :");
    EXPECT_FALSE(inputsEnabled(h));
    EXPECT_TRUE(h.device().waitForRequest('M'));
    ASSERT_TRUE(h.pumpUntil([&] { return inputsEnabled(h); }));
    EXPECT_EQ(h.find<QComboBox>("monitoringComboBox")->currentIndex(), 0);
    EXPECT_EQ(h.text("monitoringNameLabel"), "Motor current :") << "the name stays after the test";
    bool numeric = false;
    h.text("monitoringValueLabel").toInt(&numeric);
    EXPECT_TRUE(numeric) << h.text("monitoringValueLabel").toStdString();
    EXPECT_FALSE(h.controller().isPollingSensor()) << "the sensor watch ended with the motor test";
    size_t passEnds = 0;
    for (const auto& frame : h.device().received()) passEnds += frame.letter() == 'M';
    EXPECT_EQ(passEnds, 1u) << "one motor test command";

    // Save & Exit: Z goes out, the manager is dropped once it went, the display follows its end.
    h.device().clearReceived();
    ASSERT_TRUE(h.clickAndWait("connectButton"));
    EXPECT_EQ(h.statusLine(), "Save & Exit sent");
    EXPECT_EQ(h.controller().deviceManager(), nullptr);
    EXPECT_FALSE(h.controller().isRunning());
    EXPECT_TRUE(h.device().waitForRequest('Z'));
    ASSERT_TRUE(h.pumpUntil([&] { return h.text("statusLabel") == "Disconnected"; }));
    EXPECT_EQ(h.text("connectButton"), "Open");
    EXPECT_TRUE(h.enabled("connectButton"));
    EXPECT_FALSE(h.enabled("updateBasicButton"));
    EXPECT_FALSE(h.welcomePanel()->isVisible()) << "no message after the first connection";
    EXPECT_EQ(h.text("revisionLabel"), "Rev. 1.2") << "the last values stay, as last read";
    EXPECT_FALSE(h.enabled("batteryLevelLabel"));
    EXPECT_EQ(h.device().saveCount(), 1);
    size_t saveAndExits = 0;
    for (const auto& frame : h.device().received()) saveAndExits += frame.letter() == 'Z';
    EXPECT_EQ(saveAndExits, 1u);
}

TEST(Workflow, DeviceLostWhileConnectedLocksTheInputsUntilItIsBack) {
    WindowHarness h;
    ASSERT_TRUE(h.connect());
    const auto manager = h.controller().deviceManager();
    h.device().unplug();
    ASSERT_TRUE(h.pumpUntil([&] {
        return h.text("statusLabel") == QString::fromUtf8(MasterViewController::DEVICE_LOST_TEXT);
    }));
    EXPECT_FALSE(inputsEnabled(h));
    EXPECT_EQ(h.text("connectButton"), "Stop");
    EXPECT_TRUE(h.enabled("connectButton")) << "the wait can be stopped";
    EXPECT_FALSE(h.welcomePanel()->isVisible()) << "no sheet after the first connection";

    h.device().replug();
    ASSERT_TRUE(h.pumpUntil([&] { return h.text("statusLabel") == "Connected"; }));
    EXPECT_EQ(h.controller().deviceManager(), manager)
        << "the same connection found the device again";
    EXPECT_TRUE(h.pumpUntil([&] { return inputsEnabled(h); }));
    EXPECT_TRUE(h.pumpUntil(
        [&] { return h.statusLine() == "Device back. Settings read from the device"; }));
    EXPECT_FALSE(h.welcomePanel()->isVisible());
}

TEST(Workflow, LateEndOfAnEarlierConnectionDoesNotEndTheNewOne) {
    WindowHarness h;
    ASSERT_TRUE(h.connect());
    // Save & Exit, then Open at once: the earlier scan loop is still ending meanwhile.
    ASSERT_TRUE(h.clickAndWait("connectButton"));
    ASSERT_EQ(h.controller().deviceManager(), nullptr);
    h.controller()
        .onConnectButtonPressed();  // as quick as a user cannot be: before Disconnecting shows
    const auto newer = h.controller().deviceManager();
    ASSERT_NE(newer, nullptr);
    ASSERT_TRUE(h.pumpUntil(
        [&] {
            return h.text("statusLabel") == "Connected" && newer->getConnectionState() == Connected;
        },
        30s))
        << h.text("statusLabel").toStdString();
    EXPECT_EQ(h.controller().deviceManager(), newer);
    EXPECT_TRUE(h.controller().isRunning());
    h.pumpFor(500ms);
    EXPECT_EQ(h.controller().deviceManager(), newer);
    EXPECT_EQ(h.text("statusLabel"), "Connected");
}

TEST(Workflow, OnlyTheLastSensorChosenIsReadOnceAPeriod) {
    WindowHarness h;
    ASSERT_TRUE(h.connect());
    h.choose(2);
    ASSERT_TRUE(h.device().waitForRequest('O'));
    // Stop and choose again while the first watch is still in its read or pause.
    h.choose(0);
    EXPECT_EQ(h.text("monitoringNameLabel"), "- :");
    EXPECT_EQ(h.controller().monitoring(), 0);
    h.choose(2);
    h.choose(0);
    h.choose(3);
    ASSERT_TRUE(h.device().waitForRequest('N'));
    h.device().clearReceived();
    // An earlier watch left running would read beside the last one.
    const auto period = h.controller().deviceManager()->timing().sensorPollPeriod;
    h.pumpFor(2500ms);
    EXPECT_EQ(countOf(h, 'O'), 0u);
    EXPECT_GE(countOf(h, 'N'), 1u);
    EXPECT_LE(countOf(h, 'N'), static_cast<std::size_t>(2500ms / period) + 1);
    // A refresh returns the panel to nothing watched; the reads end.
    ASSERT_TRUE(h.clickAndWait("refreshBasicButton"));
    EXPECT_EQ(h.find<QComboBox>("monitoringComboBox")->currentIndex(), 0);
    EXPECT_EQ(h.text("monitoringNameLabel"), "- :");
    EXPECT_EQ(h.text("monitoringValueLabel"), "-");
    EXPECT_FALSE(h.controller().isPollingSensor());
}

TEST(Workflow, MotorTestEndsAfterItsSecondPass) {
    WindowHarness h;
    ASSERT_TRUE(h.connect());
    h.device().setSilentFor("M");  // the test's frames come from here instead
    h.choose(1);
    ASSERT_TRUE(h.answerMotorTestQuestion(true));
    ASSERT_TRUE(h.device().waitForRequest('M'));
    const auto mngr = h.controller().deviceManager();
    EventCenter& center = EventCenter::defaultCenter();

    center.postNotification(MonitorMotorEvent, mngr.get(),
                            EventPayload("value", std::int64_t{350}));
    EXPECT_TRUE(h.pumpUntil([&] { return h.text("monitoringValueLabel") == "350"; }));
    center.postNotification(MonitorMotorDoneEvent, mngr.get(),
                            EventPayload("value", std::int64_t{120}));
    EXPECT_TRUE(h.pumpUntil([&] { return h.text("monitoringValueLabel") == "120"; }));
    EXPECT_FALSE(inputsEnabled(h)) << "still locked after the first pass";
    center.postNotification(MonitorMotorDoneEvent, mngr.get(),
                            EventPayload("value", std::int64_t{118}));
    EXPECT_TRUE(h.pumpUntil([&] { return h.text("monitoringValueLabel") == "118"; }));
    EXPECT_TRUE(inputsEnabled(h));
    EXPECT_EQ(h.find<QComboBox>("monitoringComboBox")->currentIndex(), 0);
    EXPECT_EQ(h.text("monitoringNameLabel"), "Motor current :");
}

TEST(Workflow, SilentMotorTestEndsAndTheKeepAliveResumes) {
    WindowHarness h;
    ASSERT_TRUE(h.connect());
    h.controller().setMotorTestSilenceLimit(1500ms);
    h.device().setSilentFor("M");  // the device never runs the test
    h.choose(1);
    ASSERT_TRUE(h.answerMotorTestQuestion(true));
    ASSERT_FALSE(inputsEnabled(h));
    ASSERT_TRUE(h.device().waitForRequest('M'));
    h.device().clearReceived();
    ASSERT_TRUE(h.pumpUntil([&] { return inputsEnabled(h); }, 10s));
    EXPECT_FALSE(h.controller().isMotorTestRunning());
    EXPECT_EQ(h.find<QComboBox>("monitoringComboBox")->currentIndex(), 0);
    // The keep-alive battery reads are back (one every 3 s).
    EXPECT_TRUE(h.device().waitForRequest('V', 10s));
    EXPECT_EQ(h.text("statusLabel"), "Connected");
}

TEST(Workflow, QuittingWhileConnectedSendsNothingAndReturnsPromptly) {
    WindowHarness h;
    ASSERT_TRUE(h.connect());
    h.choose(2);  // a sensor is polled too
    ASSERT_TRUE(h.device().waitForRequest('O'));
    h.device().clearReceived();
    const auto before = std::chrono::steady_clock::now();
    h.quit();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
    for (const auto& frame : h.device().received())
        EXPECT_TRUE(frame.letter() == 'V' || frame.letter() == 'O')
            << "sent at quit: " << frame.text();
    h.device().clearReceived();
    EXPECT_FALSE(h.device().waitForRequest([](const sim::ReceivedFrame&) { return true; }, 2s))
        << "nothing is sent after quitting";
}

}  // namespace
}  // namespace vornix::test
