// The whole program in a test: the main interface and its controller as the program builds
// them, a device stand-in on a pty in a private folder named by VORNIX_PORT_DIRS, a private
// configuration folder for the access code, and the tests' pace (tests/common/TestTiming.h)
// through VORNIX_TEST_TIME_SCALE. Main thread only; one per test.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <optional>

#include "common/TestSupport.h"
#include "common/TestTiming.h"
#include "device/DeviceManager.h"
#include "sim/SimulatedDevice.h"
#include "support/EventCenter.h"
#include "ui/DeviceWorker.h"
#include "ui/MainInterface.h"
#include "ui/MasterViewController.h"
#include "ui/SessionMenu.h"
#include "ui/ValueLabel.h"
#include "ui/WindowTools.h"

namespace vornix::test {

class WindowHarness {
public:
    struct Setup {
        bool withDevice = true;
        bool openAtStart = false;   // as the program's --open
        bool deviceTiming = false;  // the device's own time-outs and periods, not the tests' pace
        sim::Options device;
    };

    // A window with no device behind it.
    static Setup noDevice() {
        Setup setup;
        setup.withDevice = false;
        return setup;
    }

    WindowHarness() : WindowHarness(Setup{}) {}
    explicit WindowHarness(Setup setup) {
        ::setenv("VORNIX_PORT_DIRS", m_ports.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", m_config.path().c_str(), 1);
        if (setup.deviceTiming)
            ::unsetenv(TEST_TIME_SCALE_VARIABLE);
        else
            ::setenv(TEST_TIME_SCALE_VARIABLE, TEST_TIME_SCALE, 1);
        if (setup.withDevice) {
            setup.device.dir = m_ports.path();
            m_device = std::make_unique<sim::SimulatedDevice>(setup.device);
        }
        m_main = std::make_unique<MainInterface>();
        m_main->window().show();
        m_main->delegate().setOpenAtStart(setup.openAtStart);
        m_main->delegate().applicationDidFinishLaunching();
        QObject::connect(&controller().worker(), &DeviceWorker::busyChanged,
                         [this](bool busy) { m_jobsEnded += !busy; });
        // The first display and the welcome sheet are queued; they run on the next turns.
        // (With Open pressed at start the sheet may be gone again by then.)
        pumpUntil([&] {
            return welcomePanel() != nullptr && (welcomePanel()->isVisible() || setup.openAtStart);
        });
    }

    ~WindowHarness() {
        // A connection ended by Save & Exit closes its port on its own thread: let it finish, so
        // that the next test's port is not opened while this one is being closed.
        if (m_main && !controller().deviceManager() && !controller().isAwaitingReturn())
            pumpUntil([&] { return text("statusLabel") == "Disconnected"; }, 5s);
        const std::shared_ptr<DeviceManager> last = m_main ? controller().deviceManager() : nullptr;
        m_main.reset();
        if (last) last->waitUntilStopped(5s);
        m_device.reset();
        ::unsetenv("VORNIX_PORT_DIRS");
        ::unsetenv(TEST_TIME_SCALE_VARIABLE);
    }
    WindowHarness(const WindowHarness&) = delete;
    WindowHarness& operator=(const WindowHarness&) = delete;

    // Runs the main thread's event loop until `condition` holds or the time is up.
    template <typename Condition>
    bool pumpUntil(Condition condition, std::chrono::milliseconds timeout = 20s) {
        return waitFor(
            [&] {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                return condition();
            },
            timeout);
    }
    // Runs the event loop for a while (to show that something does NOT happen).
    void pumpFor(std::chrono::milliseconds duration) {
        pumpUntil([] { return false; }, duration);
    }

    MasterViewController& controller() { return *m_main->delegate().masterViewController(); }
    WindowTools& tools() { return *m_main->delegate().windowTools(); }
    SessionMenu& sessions() { return *m_main->delegate().sessionMenu(); }
    QMainWindow& window() { return m_main->window(); }
    QDialog* welcomePanel() {
        MasterViewController* c = m_main->delegate().masterViewController();
        return c ? c->welcomePanel() : nullptr;
    }
    sim::SimulatedDevice& device() { return *m_device; }
    const std::filesystem::path& configHome() const { return m_config.path(); }

    template <typename Widget = QWidget>
    Widget* find(const char* name) {
        auto* widget = window().findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString text(const char* name) {
        QWidget* w = find(name);
        if (auto* value = qobject_cast<ValueLabel*>(w)) return value->fullText();
        if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
        if (auto* field = qobject_cast<QLineEdit*>(w)) return field->text();
        if (auto* button = qobject_cast<QAbstractButton*>(w)) return displayed(button->text());
        return {};
    }
    // A button's title as it reads on screen: "&&" shows "&", a single "&" marks a shortcut.
    static QString displayed(const QString& title) {
        QString shown;
        for (qsizetype i = 0; i < title.size(); ++i) {
            if (title[i] == '&' && i + 1 < title.size()) ++i;
            shown += title[i];
        }
        return shown;
    }
    // As the controller set it: the welcome sheet switches the whole content off besides.
    bool enabled(const char* name) {
        QWidget* w = find(name);
        QWidget* content = window().centralWidget();
        return content->isAncestorOf(w) ? w->isEnabledTo(content) : w->isEnabled();
    }
    void click(const char* name) { QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton); }
    void type(const char* name, const QString& text) {
        auto* field = find<QLineEdit>(name);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    // The welcome sheet out of the way and the inputs switched on as a connection would: for
    // the rules of the fields in a window without a device.
    void enableInputsWithoutDevice() {
        welcomePanel()->hide();
        controller().toggleInterface(true);
    }
    // The user picks an item of the monitoring combo box.
    void choose(int index) {
        auto* combo = find<QComboBox>("monitoringComboBox");
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
    }

    // The question before the motor test, while it is up.
    QMessageBox* motorTestQuestion() {
        return window().findChild<QMessageBox*>("motorTestQuestion");
    }
    // Waits for the question and answers it: start the test, or Cancel.
    bool answerMotorTestQuestion(bool start) {
        if (!pumpUntil([&] { return motorTestQuestion() && motorTestQuestion()->isVisible(); }, 5s))
            return false;
        QMessageBox* question = motorTestQuestion();
        QTest::mouseClick(question->button(start ? QMessageBox::Ok : QMessageBox::Cancel),
                          Qt::LeftButton);
        return pumpUntil([&] { return motorTestQuestion() == nullptr; }, 5s);
    }

    // A question of the window (by its object name) once it is up; null if none came.
    QMessageBox* question(const char* name, std::chrono::milliseconds timeout = 5s) {
        QMessageBox* box = nullptr;
        pumpUntil(
            [&] {
                box = window().findChild<QMessageBox*>(QString::fromLatin1(name));
                return box && box->isVisible();
            },
            timeout);
        return box;
    }
    // The question's buttons as they read on screen.
    static QStringList buttonsOf(QMessageBox* box) {
        QStringList shown;
        for (QAbstractButton* b : box->buttons()) shown << displayed(b->text());
        return shown;
    }
    // Clicks the question's button that reads `title`; false when it has none.
    static bool answer(QMessageBox* box, const QString& title) {
        for (QAbstractButton* b : box->buttons()) {
            if (displayed(b->text()) != title) continue;
            QTest::mouseClick(b, Qt::LeftButton);
            return true;
        }
        return false;
    }

    // Presses Open on the welcome sheet and waits until the device is connected and the
    // connection's settings read has reached the fields.
    ::testing::AssertionResult connect() {
        click("welcomeOpenButton");
        const bool connected = pumpUntil([&] {
            auto mngr = controller().deviceManager();
            return text("statusLabel") == "Connected" && mngr &&
                   mngr->getConnectionState() == Connected && !controller().isDeviceJobRunning();
        });
        if (!connected)
            return ::testing::AssertionFailure()
                   << "not connected, status " << text("statusLabel").toStdString();
        return ::testing::AssertionSuccess();
    }
    // Waits until the device job under way (if any) has ended and its result is shown.
    bool waitIdle(std::chrono::milliseconds timeout = 20s) {
        return pumpUntil([&] { return !controller().isDeviceJobRunning(); }, timeout);
    }
    // Clicks a button that starts a device job and waits for its result.
    bool clickAndWait(const char* name, std::chrono::milliseconds timeout = 20s) {
        click(name);
        return waitIdle(timeout);
    }
    // Types the access code and presses Unlock; waits for the answer (the code is checked off
    // the main thread). True when the advanced panel opened.
    bool unlock(const QString& code) {
        type("passwordAdvancedTextField", code);
        click("submitAdvancedButton");
        return pumpUntil([&] { return !controller().isAccessCodeCheckRunning(); }) &&
               controller().isAdvancedUnlocked();
    }
    QString statusLine() { return controller().statusLine(); }
    // Device jobs ended so far (a quick one may start and end within one turn of the loop).
    int jobsEnded() const { return m_jobsEnded; }

    // Destroys the program as quitting does.
    void quit() { m_main.reset(); }

    // Request frames the device received, without the keep-alive battery reads.
    std::vector<std::string> requestsBesideKeepAlive() {
        std::vector<std::string> texts;
        for (const auto& frame : m_device->received())
            if (frame.letter() != 'V') texts.push_back(frame.text());
        return texts;
    }

private:
    TempDir m_ports;
    TempDir m_config;
    std::unique_ptr<sim::SimulatedDevice> m_device;
    std::unique_ptr<MainInterface> m_main;
    int m_jobsEnded = 0;
};

}  // namespace vornix::test
