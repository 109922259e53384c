// The controller's start-up, the welcome panel, the connect button, the status display and the
// connection events. The settings panels and the monitoring panel live in their own files.
#include "ui/MasterViewController.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QLineEdit>
#include <QLocale>
#include <QUrl>
#include <utility>

#include "device/DeviceManager.h"
#include "link/Globals.h"
#include "support/EventCenter.h"
#include "support/Logger.h"
#include "ui/DeviceReturnWaiter.h"
#include "ui/DeviceWorker.h"
#include "ui/DisplayFormat.h"
#include "ui/Hyperlink.h"
#include "ui/MainThread.h"
#include "ui/ScanReportText.h"
#include "ui/SettingFields.h"
#include "ui/SheetPanel.h"
#include "ui/SteadySize.h"
#include "ui/ValueLabel.h"
#include "ui_MasterView.h"
#include "ui_WelcomePopupPanel.h"

namespace vornix {

MasterViewController::MasterViewController(const QString& nibName, QObject* parent)
    : QObject(parent),
      m_nibName(nibName),
      m_worker(std::make_unique<DeviceWorker>()),
      m_accessCodeWorker(std::make_unique<DeviceWorker>()),
      m_returnWaiter(std::make_unique<DeviceReturnWaiter>()) {
    m_shared->m_controller = this;
    connect(m_returnWaiter.get(), &DeviceReturnWaiter::lookAgain, this,
            &MasterViewController::onDeviceMayBeBack);
    connect(m_worker.get(), &DeviceWorker::busyChanged, this,
            &MasterViewController::onDeviceJobBusyChanged);
    connect(m_worker.get(), &DeviceWorker::activityChanged, this, [this](const QString& activity) {
        if (!activity.isEmpty()) showStatusLine(activity);
    });
    m_motorTestWatchdog.setSingleShot(true);
    m_motorTestWatchdog.setInterval(MOTOR_TEST_SILENCE_LIMIT);
    connect(&m_motorTestWatchdog, &QTimer::timeout, this, &MasterViewController::onMotorTestSilent);
    m_readingsPause.setSingleShot(true);
    m_readingsPause.setInterval(READINGS_PAUSE);
    connect(&m_readingsPause, &QTimer::timeout, this, &MasterViewController::takeReadings);
    connect(m_accessCodeWorker.get(), &DeviceWorker::busyChanged, this,
            &MasterViewController::applyUnlockState);
    m_wrongCodePause.setSingleShot(true);
    m_wrongCodePause.setTimerType(Qt::PreciseTimer);  // a coarse timer may end it 5 % early
    m_wrongCodePause.setInterval(WRONG_CODE_PAUSE);
    connect(&m_wrongCodePause, &QTimer::timeout, this, &MasterViewController::applyUnlockState);
    loadMasterView();
}

MasterViewController::~MasterViewController() {
    // No job result reaches the controller from here on.
    m_worker.reset();
    m_accessCodeWorker.reset();
    {
        std::lock_guard lock(m_shared->m_hopMutex);
        m_shared->m_controller = nullptr;
    }
    m_observations.clear();
    m_shared->m_monitoring = 0;
    m_shared->nextMonitorGeneration();
    m_shared->m_running = false;
    {
        // A monitoring thread in the middle of a read finishes it now rather than after the
        // window has gone (bounded by the read's time-out).
        std::unique_lock lock(m_shared->m_monitorMutex);
        m_shared->m_monitorWake.wait_for(lock, std::chrono::milliseconds(2 * DELAY_RESPONSE),
                                         [this] { return m_shared->m_liveMonitorThreads == 0; });
    }
    // Quitting sends nothing to the device; stopping only tells the scan loop to close the port.
    std::shared_ptr<DeviceManager> mngr;
    {
        std::lock_guard lock(m_shared->m_mngrMutex);
        mngr = std::move(m_shared->m_deviceMngr);
    }
    if (mngr) mngr->stop();
}

QString MasterViewController::productUrl() { return QStringLiteral(VORNIX_PRODUCT_URL); }

QWidget* MasterViewController::view() {
    if (!m_view) {
        Q_ASSERT(m_nibName == QLatin1String("MasterView"));  // the one view interface file
        auto* view = new QWidget;  // owned by the widget the shell adds it to
        m_ui = std::make_unique<Ui::MasterView>();
        m_ui->setupUi(view);
        m_statusLabelMinimumWidth = m_ui->statusLabel->minimumWidth();
        // A stream of readings changes this label a thousand times a second.
        holdSteadySize(*m_ui->monitoringValueLabel, {QStringLiteral("65535")});
        m_view = view;
        wireMasterViewActions();
        installInputRules();
    }
    return m_view;
}

QDialog* MasterViewController::welcomePanel() const { return m_welcomePopup; }

void MasterViewController::wireMasterViewActions() {
    Ui::MasterView& ui = *m_ui;
    const auto onClick = [this](QAbstractButton* control, void (MasterViewController::*action)()) {
        connect(control, &QAbstractButton::clicked, this, action);
    };
    onClick(ui.connectButton, &MasterViewController::onConnectButtonPressed);
    onClick(ui.refreshBasicButton, &MasterViewController::onRefreshBasicButtonPressed);
    onClick(ui.updateBasicButton, &MasterViewController::onUpdateBasicButtonPressed);
    onClick(ui.refreshAdvancedButton, &MasterViewController::onRefreshAdvancedButtonPressed);
    onClick(ui.updateAdvancedButton, &MasterViewController::onUpdateAdvancedButtonPressed);
    onClick(ui.submitAdvancedButton, &MasterViewController::onSubmitAdvancedButtonPressed);
    onClick(ui.clockWiseButton, &MasterViewController::onClockWiseButtonClicked);
    onClick(ui.counterClockWiseButton, &MasterViewController::onCounterClockWiseButtonClicked);
    // activated, not currentIndexChanged: choosing an item by code sends no action.
    connect(ui.monitoringComboBox, &QComboBox::activated, this,
            &MasterViewController::onMonitoringSelectionChanged);
    // Return in the code field submits it, as a click on the button would.
    connect(ui.passwordAdvancedTextField, &QLineEdit::returnPressed, ui.submitAdvancedButton,
            &QAbstractButton::click);
}

void MasterViewController::loadMasterView() {
    EventCenter& center = EventCenter::defaultCenter();
    const std::shared_ptr<MasterViewShared> shared = m_shared;
    const auto observe = [&](const char* name, void (*handler)(MasterViewShared&, const Event&)) {
        m_observations.push_back(
            center.addObserver(shared.get(), name,
                               [shared, handler](const Event& event) { handler(*shared, event); }));
    };
    observe(ConnStateChangedEvent, &MasterViewController::eventConnectionStateChanged);
    observe(ReadRevisionEvent, &MasterViewController::eventReadRevision);
    observe(ReadVBattEvent, &MasterViewController::eventReadVBatt);
    observe(MonitorMotorEvent, &MasterViewController::eventReadMotor);
    observe(MonitorMotorDoneEvent, &MasterViewController::eventMotorDone);
    observe(MonitorIREvent, &MasterViewController::eventReadIR);
    observe(MonitorReedSensorEvent, &MasterViewController::eventReadReedSensor);
    observe(MonitorUnreadableEvent, &MasterViewController::eventUnreadableReading);

    m_shared->m_monitoring = 0;
    onMainThread(*m_shared, [](MasterViewController& c) { c.updateDisplay(Disconnected); });
    onMainThread(*m_shared, [](MasterViewController& c) { c.loadDisplay(); });
}

void MasterViewController::loadDisplay() {
    Ui::MasterView& ui = *m_ui;
    updateControl(ui.leVornixTitle, productUrl());
    ui.leVornixTitle->setToolTip(
        QStringLiteral("The product page, in your browser: %1").arg(productUrl()));
    ui.advancedPasswordView->show();
    ui.advancedView->hide();
    if (!m_welcomePopup) loadWelcomePopup();
    m_welcomeUi->welcomeStatusLabel->setText(QString());
    m_welcomeUi->welcomeScanningProgress->hide();
    // A window-modal sheet never holds off quitting here (SheetPanel quits when it is closed).
    m_inWelcomePopup = true;
    static_cast<SheetPanel*>(m_welcomePopup.data())->beginSheet();
}

void MasterViewController::loadWelcomePopup() {
    auto* panel = new SheetPanel(m_view->window());  // owned by the main window
    m_welcomeUi = std::make_unique<Ui::WelcomePopupPanel>();
    m_welcomeUi->setupUi(panel);
    m_welcomePopup = panel;
    connect(m_welcomeUi->welcomeOpenButton, &QAbstractButton::clicked, this,
            &MasterViewController::onWelcomeOpenButtonPressed);
}

void MasterViewController::createDeviceManager() {
    std::lock_guard creating(m_shared->m_createMutex);
    m_shared->m_running = true;
    std::shared_ptr<DeviceManager> mngr =
        m_networkPort ? DeviceManager::create(std::vector<std::string>{*m_networkPort})
                      : DeviceManager::create();
    std::lock_guard lock(m_shared->m_mngrMutex);
    m_shared->m_deviceMngr = std::move(mngr);
}

// Drops the current manager after it was stopped; its later states are still shown while no
// newer one exists.
void MasterViewController::endDeviceManager() {
    std::lock_guard lock(m_shared->m_mngrMutex);
    if (m_shared->m_deviceMngr) m_shared->m_lastEndedMngr = m_shared->m_deviceMngr.get();
    m_shared->m_deviceMngr.reset();
}

void MasterViewController::onWelcomeOpenButtonPressed() {
    if (!m_shared->currentManager()) createDeviceManager();
    m_welcomeUi->welcomeOpenButton->setEnabled(false);
    startAnimation(m_welcomeUi->welcomeScanningProgress);
    m_welcomeUi->welcomeStatusLabel->setText(QStringLiteral("Scanning..."));
}

// Queued behind the first display and the sheet, which the constructor queued.
void MasterViewController::pressOpenWhenShown() {
    onMainThread(*m_shared, [](MasterViewController& c) {
        if (c.m_inWelcomePopup && c.m_welcomeUi && c.m_welcomeUi->welcomeOpenButton->isEnabled())
            c.m_welcomeUi->welcomeOpenButton->click();
    });
}

void MasterViewController::onConnectButtonPressed() {
    if (m_awaitingReturn) {  // the button reads Stop
        stopAwaitingReturn();
        return;
    }
    const std::shared_ptr<DeviceManager> mngr = m_shared->currentManager();
    if (!mngr) {
        createDeviceManager();
        return;
    }
    // Save & Exit stores what the device holds: values only typed are asked about first.
    settleUnwrittenEdits([this] { saveAndExit(); });
}

void MasterViewController::startAnimation(QProgressBar* progress) { progress->setRange(0, 0); }

void MasterViewController::stopAnimation(QProgressBar* progress) {
    progress->setRange(0, 1);
    progress->setValue(0);
}

void MasterViewController::updateDisplay(std::int32_t state) {
    if (state < Disconnected || state > Disconnecting) return;
    Ui::MasterView& ui = *m_ui;
    Ui::WelcomePopupPanel* welcome = m_inWelcomePopup ? m_welcomeUi.get() : nullptr;
    const std::int32_t previous = std::exchange(m_displayedState, state);
    if (state != Connected) stopMotorTestWatchdog();  // the link is gone or going: so is the test
    ui.statusLabel->setMinimumWidth(m_statusLabelMinimumWidth);  // a short word again
    // A connected device that is no longer there: the search goes on until it is back.
    if (state == Scanning && previous == Connected) beginAwaitingReturn();

    switch (state) {
        case Disconnected:
            if (m_awaitingReturn) {
                // The core's search ended (two passes): the window waits for a port of its own.
                m_scanReport.reset();
                showAwaitingReturn();
                m_returnWaiter->waitForNextLook();
                break;
            }
            if (welcome) {
                stopAnimation(welcome->welcomeScanningProgress);
                welcome->welcomeScanningProgress->hide();
                welcome->welcomeOpenButton->setEnabled(true);
                welcome->welcomeStatusLabel->setText(
                    scanReportText(m_scanReport.value_or(ScanReport{})));
            }
            // A search that ended on its own says why; Save & Exit has said its word already.
            if (m_scanReport)
                showStatusLine(
                    scanReportText(*m_scanReport).replace(QLatin1Char('\n'), QLatin1Char(' ')));
            m_scanReport.reset();
            m_connection = 0;
            toggleInterface(false);
            ui.statusLabel->setText(QStringLiteral("Disconnected"));
            showDeviceValuesAsLastRead();
            ui.connectButton->setText(QStringLiteral("&Open"));
            ui.connectButton->setEnabled(true);
            stopAnimation(ui.scanProgress);
            ui.scanProgress->hide();
            break;
        case Scanning:
            if (m_awaitingReturn) {
                showAwaitingReturn();
                break;
            }
            if (welcome) {
                startAnimation(welcome->welcomeScanningProgress);
                welcome->welcomeScanningProgress->show();
                welcome->welcomeOpenButton->setEnabled(false);
                welcome->welcomeStatusLabel->setText(QStringLiteral("Scanning..."));
            }
            toggleInterface(false);
            ui.statusLabel->setText(QStringLiteral("Scanning"));
            ui.connectButton->setEnabled(false);
            startAnimation(ui.scanProgress);
            ui.scanProgress->show();
            break;
        case Connected:
            if (m_awaitingReturn) leaveAwaitingReturn(true);
            if (welcome) {
                stopAnimation(welcome->welcomeScanningProgress);
                welcome->welcomeScanningProgress->hide();
                welcome->welcomeOpenButton->setEnabled(true);
                welcome->welcomeStatusLabel->setText(QString());
                static_cast<SheetPanel*>(m_welcomePopup.data())->endSheet();
            }
            ui.statusLabel->setText(QStringLiteral("Connected"));
            if (const std::shared_ptr<DeviceManager> mngr = m_shared->currentManager())
                m_connection = mngr->getConnectionNumber();
            ui.connectButton->setText(
                QStringLiteral("Save && E&xit"));  // reads "Save & Exit", Alt+X
            ui.connectButton->setEnabled(true);
            stopAnimation(ui.scanProgress);
            ui.scanProgress->hide();
            applyInterfaceState();
            // The one settings read of this connection (after the job under way, if any).
            if (isDeviceJobRunning())
                m_readSettingsWhenIdle = true;
            else
                readSettingsFromDevice();
            break;
        case Disconnecting:
            toggleInterface(false);
            ui.statusLabel->setText(QStringLiteral("Disconnecting"));
            ui.connectButton->setEnabled(false);
            startAnimation(ui.scanProgress);
            ui.scanProgress->show();
            break;
        default:
            break;
    }
    updateConnectionMenu();
    Q_EMIT stateShown(state);
}

void MasterViewController::toggleInterface(bool on) {
    Ui::MasterView& ui = *m_ui;
    ui.connectButton->setEnabled(on || m_awaitingReturn);  // Stop, while awaiting the device
    ui.refreshBasicButton->setEnabled(on);
    ui.updateBasicButton->setEnabled(on && isWaitTimeValid());
    ui.clockWiseButton->setEnabled(on);
    ui.clockWiseBasicTextField->setEnabled(on && ui.clockWiseButton->isChecked());
    ui.counterClockWiseButton->setEnabled(on);
    ui.counterClockWiseBasicTextField->setEnabled(on && ui.counterClockWiseButton->isChecked());
    for (QWidget* control : std::initializer_list<QWidget*>{
             ui.waitTimeHoursBasicTextField, ui.waitTimeMinutesBasicTextField,
             ui.monitoringComboBox, ui.motorTorqueTextField, ui.motorProtectionTextField,
             ui.detectionThresholdTextField, ui.refreshAdvancedButton, ui.updateAdvancedButton})
        control->setEnabled(on);
}

void MasterViewController::refreshSettings(const std::optional<SettingsData>& settings) {
    if (!settings) return;
    for (const SettingInfo& setting : settingTable())
        showInFields(*m_view, {setting.id, settingValue(*settings, setting.id)});
    Q_EMIT settingsShown(*settings);
}

void MasterViewController::setRevLabel(const QString& revision) {
    m_ui->revisionLabel->setText(revisionText(revision));
    m_ui->revisionLabel->setEnabled(true);
    clearRevisionChange();
    m_shownRevision = revision;
    m_revisionReadAt = QDateTime::currentDateTime();
    Q_EMIT revisionShown(revision);
}

void MasterViewController::setVBattLabel(std::int32_t raw) {
    ValueLabel* label = m_ui->batteryLevelLabel;
    label->setText(batteryLevelText(raw));
    label->setEnabled(true);
    label->setToolTip(QString());
    label->setAccessibleDescription(QString());
    m_batteryReadAt = QDateTime::currentDateTime();
}

// With no device connected the revision and battery last received stay in sight, greyed (the
// palette's own disabled colour), the time they were read in their tooltip; never read: "-".
void MasterViewController::showDeviceValuesAsLastRead() {
    Ui::MasterView& ui = *m_ui;
    clearRevisionChange();
    ui.revisionLabel->setText(m_revisionReadAt.isValid() ? revisionText(m_shownRevision)
                                                         : QStringLiteral("Rev. -"));
    if (!m_batteryReadAt.isValid()) ui.batteryLevelLabel->setText(QStringLiteral("- V"));
    const std::pair<QLabel*, QDateTime> values[] = {{ui.revisionLabel, m_revisionReadAt},
                                                    {ui.batteryLevelLabel, m_batteryReadAt}};
    for (const auto& [label, readAt] : values) {
        if (!readAt.isValid()) continue;
        const QString when =
            QStringLiteral("Last read at %1; the device is not connected")
                .arg(QLocale().toString(readAt.time(), QStringLiteral("HH:mm:ss")));
        label->setEnabled(false);
        label->setToolTip(when);
        label->setAccessibleDescription(when);
    }
}

// The label keeps the words of its interface file; they become a link. The window's own guide
// opens in the program's help viewer, any other address in the browser.
void MasterViewController::updateControl(QLabel* field, const QString& url) {
    field->setTextFormat(Qt::RichText);
    field->setTextInteractionFlags(Qt::TextBrowserInteraction);
    field->setOpenExternalLinks(false);
    field->setText(hyperlinkFromString(field->text(), QUrl(url)));
    disconnect(field, &QLabel::linkActivated, this, nullptr);
    connect(field, &QLabel::linkActivated, this, [this](const QString& link) {
        if (link == QLatin1String(HELP_URL))
            showHelp();
        else if (!QDesktopServices::openUrl(QUrl(link)))
            showStatusLine(QStringLiteral("Could not open a browser for %1").arg(link));
    });
}

void MasterViewController::eventConnectionStateChanged(MasterViewShared& shared,
                                                       const Event& event) {
    const auto state = static_cast<std::int32_t>(event.payload.intValue("state"));
    const MasterViewShared::Source source = shared.sourceOf(event.sender);
    if (source == MasterViewShared::Source::Stale) {
        Logger::getInstance().logDebug(
            "MasterViewController eventConnectionStateChanged: Ignored state %d of an earlier "
            "connection",
            state);
        return;
    }
    const bool current = source == MasterViewShared::Source::Current;
    std::shared_ptr<DeviceManager> mngr = current ? shared.currentManager() : nullptr;

    if (state == Disconnected && current) {
        shared.m_running = false;
        if (mngr) mngr->stop();
        std::lock_guard lock(shared.m_mngrMutex);
        if (shared.m_deviceMngr == mngr) {  // not replaced meanwhile by "Save & Exit" and "Open"
            shared.m_lastEndedMngr = mngr.get();
            shared.m_deviceMngr.reset();
        }
    }
    // A search of the current manager that ended: what it found on each port says why.
    std::optional<ScanReport> report;
    if (state == Disconnected && current && mngr) report = mngr->getScanReport();
    // The settings of a new connection are read by the display of Connected, on the worker.
    onMainThread(shared, [state, report](MasterViewController& c) {
        if (report) c.m_scanReport = report;
        c.updateDisplay(state);
    });
}

void MasterViewController::eventReadRevision(MasterViewShared& shared, const Event& event) {
    if (shared.sourceOf(event.sender) == MasterViewShared::Source::Stale) return;
    const QString revision = QString::fromStdString(event.payload.stringValue("rev"));
    onMainThread(shared, [revision](MasterViewController& c) { c.setRevLabel(revision); });
}

void MasterViewController::eventReadVBatt(MasterViewShared& shared, const Event& event) {
    if (shared.sourceOf(event.sender) == MasterViewShared::Source::Stale) return;
    const auto raw = static_cast<std::int32_t>(event.payload.intValue("vbatt"));
    onMainThread(shared, [raw](MasterViewController& c) { c.setVBattLabel(raw); });
}

}  // namespace vornix
