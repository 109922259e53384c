// The controller of the main window: the welcome panel, the connection workflow and status, the
// settings panels and the monitoring panel. Every operation that touches a control runs on the
// main thread; the event handlers run on the posting thread and queue their display work there.
// Owned by AppDelegate for the life of the process; its view belongs to the main window.
#pragma once

#include "device/SettingsData.h"
#include "ui/MasterViewShared.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;

namespace Ui {
class MasterView;
class WelcomePopupPanel;
}  // namespace Ui

namespace vornix {

class DeviceManager;
struct Event;

class MasterViewController : public QObject {
    Q_OBJECT
public:
    // The maker's product page that the title links to.
    static constexpr const char* PRODUCT_PAGE_URL = "http://www.vornix.example/products/configuration-tool";
    // A motor test that has sent no monitor frame for this long is taken as ended.
    static constexpr std::chrono::milliseconds MOTOR_TEST_SILENCE_LIMIT{15000};

    // Registers the event observers and queues the first display and the welcome panel.
    explicit MasterViewController(const QString& nibName = QStringLiteral("MasterView"),
                                  QObject* parent = nullptr);
    ~MasterViewController() override;
    MasterViewController(const MasterViewController&) = delete;
    MasterViewController& operator=(const MasterViewController&) = delete;

    // The main view, loaded from its interface file on the first call. Its owner is the widget
    // it is added to.
    QWidget* view();

    void loadMasterView();
    void loadDisplay();

    void updateDisplay(std::int32_t state);
    void toggleInterface(bool on);
    void refreshSettings(const std::optional<SettingsData>& settings);
    void setRevLabel(const QString& revision);
    void setVBattLabel(std::int32_t raw);
    void updateControl(QLabel* field, const QString& url);
    void setMonitoringValue(std::int32_t value);
    void endMotorMonitoring(std::int32_t value);

    // For tests and diagnostics.
    std::shared_ptr<DeviceManager> deviceManager() const { return m_shared->currentManager(); }
    bool isRunning() const { return m_shared->m_running.load(); }
    std::int32_t monitoring() const { return m_shared->m_monitoring.load(); }
    int liveMonitoringThreads() const { return m_shared->m_liveMonitorThreads.load(); }
    bool isMotorTestRunning() const { return m_motorTestRunning; }
    void setMotorTestSilenceLimit(std::chrono::milliseconds limit);
    QDialog* welcomePanel() const;

public Q_SLOTS:
    void onWelcomeOpenButtonPressed();
    void onConnectButtonPressed();
    void onRefreshBasicButtonPressed();
    void onUpdateBasicButtonPressed();
    void onRefreshAdvancedButtonPressed();
    void onUpdateAdvancedButtonPressed();
    void onSubmitAdvancedButtonPressed();
    void onClockWiseButtonClicked();
    void onCounterClockWiseButtonClicked();
    void onMonitoringSelectionChanged();

private:
    // Event handlers: run on the posting thread. They hold the shared state, never the
    // controller, and reach the controller only through calls queued on the main thread.
    static void eventConnectionStateChanged(MasterViewShared& shared, const Event& event);
    static void eventReadRevision(MasterViewShared& shared, const Event& event);
    static void eventReadVBatt(MasterViewShared& shared, const Event& event);
    static void eventReadMotor(MasterViewShared& shared, const Event& event);
    static void eventMotorDone(MasterViewShared& shared, const Event& event);
    static void eventReadIR(MasterViewShared& shared, const Event& event);
    static void eventReadReedSensor(MasterViewShared& shared, const Event& event);
    static void queueReading(MasterViewShared& shared, const Event& event,
                             void (MasterViewController::*show)(std::int32_t));

    // Body of the monitoring thread; holds the shared state, never the controller.
    static void threadMonitoring(std::shared_ptr<MasterViewShared> shared, std::uint64_t generation);
    void startMonitoringThread();
    void enableKeepaliveCheck(bool enable);
    void createDeviceManager();
    void endDeviceManager();
    void loadWelcomePopup();
    void wireMasterViewActions();
    void installRangeChecks();
    void selectNoMonitoring();
    void onMotorTestSilent();
    void stopMotorTestWatchdog();
    static void startAnimation(QProgressBar* progress);
    static void stopAnimation(QProgressBar* progress);

    std::shared_ptr<MasterViewShared> m_shared = std::make_shared<MasterViewShared>();
    QString m_nibName;
    std::unique_ptr<Ui::MasterView> m_ui;
    std::unique_ptr<Ui::WelcomePopupPanel> m_welcomeUi;
    QPointer<QWidget> m_view;            // owned by the widget it is added to
    QPointer<QDialog> m_welcomePopup;    // owned by the main window

    // Main thread only.
    std::int32_t m_currConnectionState = 0;
    std::int32_t m_displayedState = -1;
    bool m_enteredPassword = false;
    bool m_lastMotorMonitoringPass = false;
    bool m_inWelcomePopup = false;
    bool m_motorTestRunning = false;
    QTimer m_motorTestWatchdog;
};

}  // namespace vornix
