// The controller of the main window. It composes the connection, settings and monitoring panels
// (each managing its widgets of the one view interface file), keeps the window's one state
// (WindowState.h: the states, and the rule of how events move them) and sends every event
// through transition(). Every operation that touches a control runs on the main thread; every
// device exchange it starts runs on its DeviceWorker (a watched sensor: on the monitoring
// panel's SensorPoller), and the event handlers run on the posting thread and queue their
// display work. Owned by AppDelegate for the life of the process; its view belongs to the main
// window.
#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device/SettingsData.h"
#include "link/ScanReport.h"
#include "support/EventCenter.h"
#include "ui/ConnectionPanel.h"
#include "ui/MasterViewShared.h"
#include "ui/MonitoringPanel.h"
#include "ui/SettingsPanel.h"
#include "ui/SettingsUpdate.h"
#include "ui/WindowState.h"

class QLabel;
class QMainWindow;
class QProgressBar;

namespace Ui {
class MasterView;
}  // namespace Ui

namespace vornix {

class DeviceManager;
class DeviceReturnWaiter;
class DeviceWorker;
class ValueLabel;
struct Event;

class MasterViewController : public QObject {
    Q_OBJECT
public:
    // The window's own guide (docs/ui.md, built into the program), under Help.
    static constexpr const char* HELP_URL = "qrc:/docs/ui.md";
    // The product page the title links to (opened in the browser): the package's home page.
    static QString productUrl();
    // A stream of readings is shown in batches this far apart (at most 40 a second).
    static constexpr std::chrono::milliseconds READINGS_PAUSE{25};
    static constexpr const char* DEVICE_LOST_TEXT = ConnectionPanel::DEVICE_LOST_TEXT;

    // Registers the event observers and queues the first display and the welcome panel.
    explicit MasterViewController(const QString& nibName = QStringLiteral("MasterView"),
                                  QObject* parent = nullptr);
    // Stops the device manager (nothing is sent to the device), then joins the worker's and
    // the poller's threads: each ends within one reply time-out.
    ~MasterViewController() override;
    MasterViewController(const MasterViewController&) = delete;
    MasterViewController& operator=(const MasterViewController&) = delete;

    // The main view, loaded from its interface file on the first call, with its panels. Its
    // owner is the widget it is added to.
    QWidget* view();
    // Once the view is in the main window: the status bar line, the Help menu and the question
    // before leaving a device with unsaved changes.
    void attachToWindow(QMainWindow& window);

    void loadMasterView();
    void loadDisplay();

    // Shows a state the scan reported (Disconnected .. Disconnecting; others change nothing).
    void updateDisplay(ConnectionState state);
    // The inputs of every panel (the connect button stays on while it reads Stop).
    void toggleInterface(bool on);
    void refreshSettings(const std::optional<SettingsData>& settings);
    void setRevLabel(const QString& revision);
    void setVBattLabel(std::int32_t raw);
    void updateControl(QLabel* field, const QString& url);

    // Writes these settings through the Update path: on the worker, in order, with the result
    // line and the marks of fields whose save was not confirmed. False when a device job is
    // under way or no device is connected (nothing is sent).
    bool updateSettings(const std::vector<SettingWrite>& writes,
                        std::function<void(const std::vector<SaveResult>&)> then = {});
    // Where the values typed in the panels but not written come from, and how the device's
    // values are put back in their place (the window's tools keep the values last read).
    struct UnwrittenEdits {
        std::function<std::vector<SettingWrite>()> list;
        std::function<void()> discard;
    };
    void setUnwrittenEdits(UnwrittenEdits edits) { m_unwrittenEdits = std::move(edits); }
    // Reads the settings as Refresh does, then calls `then` with whether they came in full.
    // False when a device job runs or no device is connected (nothing is sent, no call).
    bool readSettings(std::function<void(bool read)> then);
    // Opens the window's guide.
    void showHelp();
    // Opens the connection check (Help > Connection check…) and runs it again.
    void showConnectionCheck();
    // Connection > Connect to a network device…: asks for the address, then connects to it.
    void showNetworkPortDialog();
    // Connects to the device at a network address (tcp://HOST:PORT, rfc2217://HOST:PORT) as
    // Open does, and keeps to it (the return after a loss too) until useLocalPorts(); the
    // address goes first among the recent ones. False, doing nothing, when it is malformed or
    // the window is not disconnected.
    bool connectToNetworkPort(const QString& address);
    // Connection > Use the local ports: Open scans the machine's ports again.
    void useLocalPorts();
    // The network address the window keeps to; empty while it scans the local ports.
    QString networkPort() const;
    // True once the access code has opened the advanced panel.
    bool isAdvancedUnlocked() const { return m_settings && m_settings->isAdvancedUnlocked(); }
    // True while a typed access code is being checked (off the main thread).
    bool isAccessCodeCheckRunning() const {
        return m_settings && m_settings->isAccessCodeCheckRunning();
    }

Q_SIGNALS:
    // What the panels show, as it happens, for the window's tools (the strip chart, the settings
    // files, the changed marks); emitted on the main thread.
    void watchChanged(
        int item);  // the monitoring item now watched: 0 none, 1 motor current, 2, 3 sensors
    void readingShown(std::int32_t value);
    void passEndShown(std::int32_t peak);
    void settingsShown(const vornix::SettingsData& settings);  // as read from the device
    void revisionShown(const QString& revision);
    void stateShown(ConnectionState state);
    void updateFinished(const std::vector<vornix::SaveResult>& results);

public:
    // For tests and diagnostics.
    WindowState state() const { return m_state; }
    std::shared_ptr<DeviceManager> deviceManager() const { return m_shared->currentManager(); }
    bool isRunning() const { return m_shared->m_running.load(); }
    // The sensor read now: 0 none, 1 position, 2 infra-red.
    int monitoring() const { return m_monitoring ? m_monitoring->sensorWatched() : 0; }
    // True while the monitoring panel's poller reads a sensor.
    bool isPollingSensor() const { return m_monitoring && m_monitoring->isPolling(); }
    bool isMotorTestRunning() const { return m_state == WindowState::MotorTest; }
    bool isDeviceJobRunning() const;
    bool hasUnsavedChanges() const { return m_unsavedOnDevice; }
    QString statusLine() const;
    // The status bar line, the last action's result (MasterViewWindow.cpp); the window's tools
    // report theirs there too.
    void showStatusLine(const QString& text);
    void setMotorTestSilenceLimit(std::chrono::milliseconds limit);
    QDialog* welcomePanel() const {
        return m_connectionPanel ? m_connectionPanel->welcomeSheet() : nullptr;
    }
    DeviceWorker& worker() { return *m_worker; }
    // From the loss of a connected device until it is back or the user pressed Stop.
    bool isAwaitingReturn() const { return m_state == WindowState::AwaitingReturn; }
    const DeviceReturnWaiter& returnWaiter() const { return *m_returnWaiter; }

public Q_SLOTS:
    void onWelcomeOpenButtonPressed();
    // Presses Open on the welcome sheet once it is up (the window's --open).
    void pressOpenWhenShown();
    void onConnectButtonPressed();
    void onRefreshBasicButtonPressed();
    void onUpdateButtonPressed(bool advanced);
    void onSubmitAdvancedButtonPressed();

protected:
    // The main window's close: asks first when the device has changes not yet saved.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The one way the state changes: the state the event leads to, then what that shows.
    void transition(WindowEvent event);
    void enter(WindowState from, WindowEvent event);
    // The displays of the states reached (MasterViewController.cpp).
    void showIdle();
    void showConnected(WindowState from);
    void showLost(WindowState from, WindowEvent event);
    // The inputs as the state allows: on while Ready only (Open while Idle).
    void applyInterfaceState();

    // Event handlers: run on the posting thread. They hold the shared state, never the
    // controller, and reach the controller only through calls queued on the main thread.
    static void eventConnectionStateChanged(MasterViewShared& shared, const Event& event);
    static void eventReadRevision(MasterViewShared& shared, const Event& event);
    static void eventReadVBatt(MasterViewShared& shared, const Event& event);
    static void eventUnreadableReading(MasterViewShared& shared, const Event& event);
    static void queueReading(MasterViewShared& shared, const Event& event, bool passEnd);
    // Shows the readings that came since the last take; while they keep coming, takes again
    // after READINGS_PAUSE (MasterViewMonitoring.cpp).
    void takeReadings();
    void observeReadings(EventCenter& center);
    // The monitoring panel's motor test: sent from the worker, its end shown.
    void startMotorTest();
    void onMotorTestEnded(const QString& line);

    void createDeviceManager();
    void endDeviceManager();
    void makePanels();
    // The Connection menu (MasterViewNetwork.cpp), and its actions as the state allows: a new
    // address only while disconnected.
    void addConnectionMenu(QMainWindow& window);
    void updateConnectionMenu();

    // Waiting for a lost device to come back (MasterViewReturn.cpp).
    void beginAwaitingReturn();
    void showAwaitingReturn();
    void onDeviceMayBeBack();
    void stopAwaitingReturn();
    // Ends the wait without changing the display; the note for the next settings read is kept
    // when the device is back.
    void leaveAwaitingReturn(bool deviceBack);
    // The status line after a settings read: what the read says, after the note of a return.
    QString withReturnNote(const QString& text);

    // Device jobs (MasterViewSettings.cpp).
    void readSettingsFromDevice();
    void saveAndExit(std::function<void(bool sent)> then = {});
    void onDeviceJobBusyChanged(bool busy);
    // `linkEnded`: the Update's connection had ended (or its port broken) when it finished.
    void showUpdateResults(const std::vector<SaveResult>& results, bool linkEnded);

    // A refusal of what was typed: shown over the status bar for a while, and read out from
    // the status line meanwhile (the bar's own message is no control a screen reader reads).
    void showRefusal(const QString& why);
    // Before leaving (MasterViewLeaving.cpp): values typed but not written are written first or
    // discarded, as the user says, then `then` runs; Cancel, or a write that did not go through
    // in full, ends there.
    void settleUnwrittenEdits(const std::function<void()>& then);
    void askBeforeLeaving();

    std::shared_ptr<MasterViewShared> m_shared = std::make_shared<MasterViewShared>();
    QString m_nibName;
    std::unique_ptr<Ui::MasterView> m_ui;
    QPointer<QWidget> m_view;                   // owned by the widget it is added to
    QPointer<QMainWindow> m_window;             // not owned
    QPointer<ValueLabel> m_statusLineLabel;     // owned by the status bar
    QPointer<QProgressBar> m_activityProgress;  // owned by the status bar
    std::unique_ptr<DeviceWorker> m_worker;
    std::unique_ptr<ConnectionPanel> m_connectionPanel;
    std::unique_ptr<SettingsPanel> m_settings;
    std::unique_ptr<MonitoringPanel> m_monitoring;
    std::vector<ObserverToken> m_observations;  // the connection events, until the window goes
    std::unique_ptr<DeviceReturnWaiter> m_returnWaiter;

    // Main thread only.
    WindowState m_state = WindowState::Idle;
    std::uint64_t m_connection = 0;          // the device's connection number shown as Connected
    std::optional<ScanReport> m_scanReport;  // why the last search ended without a device
    // An Update may have reached the device since the last Save & Exit sent to it: kept across
    // losses and returns, as the device keeps unsaved writes whatever happens to the link.
    bool m_unsavedOnDevice = false;
    bool m_leaving = false;        // the user chose to quit: close without asking
    QString m_revisionBeforeLoss;  // the revision of the device that was lost
    QString m_returnNote;          // said with the settings read after the return
    QString m_cutOffUpdate;        // the result line of an Update the loss cut off
    // The network address the window keeps to; none: it scans the local ports.
    std::optional<std::string> m_networkPort;
    QString m_lineBeforeRefusal;  // the status line a refusal stands in for
    bool m_refusalShown = false;
    QPointer<QWidget> m_focusBeforeJob;
    QTimer m_readingsPause;  // between two takes of a stream of readings
    UnwrittenEdits m_unwrittenEdits;
};

}  // namespace vornix
