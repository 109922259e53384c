// The window answers while the device takes its time: with the stand-in replying 900 ms after
// each request, a timer on the main thread keeps firing during every device operation the window
// starts (connect and its settings read, Refresh, both Updates, a sensor watch, the motor test,
// Save & Exit), and a click meanwhile is not kept for later.
#include <QMenuBar>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <string_view>

#include "common/WindowHarness.h"
#include "support/AccessCode.h"

namespace vornix::test {
namespace {

// The longest time the main thread went without running its 20 ms timer.
class MainThreadPulse {
public:
    MainThreadPulse() {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { beat(); });
        m_timer.start();
        restart();
    }
    void restart() {
        m_last = std::chrono::steady_clock::now();
        m_longest = {};
    }
    std::chrono::milliseconds longestGap() {
        beat();
        return std::chrono::duration_cast<std::chrono::milliseconds>(m_longest);
    }

private:
    void beat() {
        const auto now = std::chrono::steady_clock::now();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    std::chrono::steady_clock::time_point m_last;
    std::chrono::steady_clock::duration m_longest{};
};

// Far above a busy machine's hiccups, far below one 900 ms reply waited for on the main thread.
constexpr auto FREEZE_BOUND = 400ms;

TEST(Responsiveness, MainThreadKeepsRunningDuringEveryDeviceOperation) {
    WindowHarness::Setup setup;
    setup.deviceTiming = true;  // a reply takes 900 ms, within the device's own time-out
    setup.device.motorSamplePeriod = 50ms;
    setup.device.motorSamplesPerPass = 3;
    WindowHarness h(setup);
    h.device().setReplyDelay(900ms);
    ASSERT_TRUE(storeAccessCode("2580").ok());
    MainThreadPulse pulse;

    const auto inputsBack = [&] {
        return h.enabled("updateBasicButton") && !h.controller().isDeviceJobRunning();
    };
    const struct {
        const char* operation;
        std::function<void()> start;
        std::function<bool()> done;
    } operations[] = {
        {"connect and read the settings", [&] { h.click("welcomeOpenButton"); },
         [&] {
             return h.text("statusLabel") == "Connected" &&
                    h.text("clockWiseBasicTextField") == "3" && inputsBack();
         }},
        {"refresh", [&] { h.click("refreshBasicButton"); }, inputsBack},
        {"update basic", [&] { h.click("updateBasicButton"); }, inputsBack},
        {"update advanced", [&] { h.click("updateAdvancedButton"); }, inputsBack},
        {"position watch", [&] { h.choose(2); },
         [&] { return h.text("monitoringValueLabel") != "-" && (h.choose(0), true); }},
        {"motor test",
         [&] {
             h.choose(1);
             h.answerMotorTestQuestion(true);
         },
         [&] { return !h.controller().isMotorTestRunning() && inputsBack(); }},
        {"save and exit", [&] { h.click("connectButton"); },
         [&] { return h.text("statusLabel") == "Disconnected"; }},
    };
    for (const auto& op : operations) {
        // The access code's check is no device work (its own test is in WindowTest).
        if (op.operation == std::string_view("update advanced")) {
            ASSERT_TRUE(h.unlock("2580"));
        }
        pulse.restart();
        op.start();
        // While it runs, the window's own controls answer and the panel's are off.
        h.pumpFor(100ms);
        EXPECT_TRUE(h.window().menuBar()->isEnabled()) << op.operation;
        ASSERT_TRUE(h.pumpUntil(op.done, 40s))
            << op.operation << ", status: " << h.statusLine().toStdString();
        EXPECT_LT(pulse.longestGap(), FREEZE_BOUND) << op.operation;
    }
}

TEST(Responsiveness, AClickWhileAJobRunsIsNotKeptForLater) {
    WindowHarness h;
    ASSERT_TRUE(h.connect());
    // Each save takes most of the time a reply is allowed.
    const auto replyTimeout = testTiming().replyTimeout;
    h.device().setReplyDelay(replyTimeout * 4 / 5);
    h.device().clearReceived();
    h.click("updateBasicButton");
    ASSERT_TRUE(h.controller().isDeviceJobRunning());
    EXPECT_EQ(h.statusLine(), "Saving clockwise rotation…");
    EXPECT_TRUE(h.find("activityProgress")->isVisible());
    EXPECT_FALSE(h.find("refreshBasicButton")->isEnabled()) << "off while the job runs";
    h.click("refreshBasicButton");
    h.controller().onRefreshBasicButtonPressed();  // even if it came through
    ASSERT_TRUE(h.waitIdle());
    EXPECT_FALSE(h.find("activityProgress")->isVisible());
    h.pumpFor(replyTimeout * 2);  // a click kept for later would have run by now
    EXPECT_EQ(h.requestsBesideKeepAlive(), (std::vector<std::string>{"R3", "L2", "T90"}))
        << "no G after the saves";
}

}  // namespace
}  // namespace vornix::test
