// The controller's start-up and end, its panels, the welcome sheet's and the connect button's
// actions, the transition of the window's state and what each state shows, and the connection
// events. The device jobs, the monitoring glue, the return of a lost device, the questions
// before leaving, the status line and the Connection menu live in the other MasterView files.
#include "ui/MasterViewController.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QUrl>
#include <utility>

#include "device/DeviceManager.h"
#include "link/Globals.h"
#include "link/ProcessTiming.h"
#include "support/EventCenter.h"
#include "support/Logger.h"
#include "ui/DeviceReturnWaiter.h"
#include "ui/DeviceWorker.h"
#include "ui/Hyperlink.h"
#include "ui/MainThread.h"
#include "ui/ScanReportText.h"
#include "ui/ValueLabel.h"
#include "ui_MasterView.h"

namespace vornix {

MasterViewController::MasterViewController(const QString& nibName, QObject* parent)
    : QObject(parent),
      m_nibName(nibName),
      m_worker(std::make_unique<DeviceWorker>()),
      m_returnWaiter(std::make_unique<DeviceReturnWaiter>()) {
    m_shared->m_controller = this;
    connect(m_returnWaiter.get(), &DeviceReturnWaiter::lookAgain, this,
            &MasterViewController::onDeviceMayBeBack);
    connect(m_worker.get(), &DeviceWorker::busyChanged, this,
            &MasterViewController::onDeviceJobBusyChanged);
    connect(m_worker.get(), &DeviceWorker::activityChanged, this, [this](const QString& activity) {
        if (!activity.isEmpty()) showStatusLine(activity);
    });
    m_readingsPause.setSingleShot(true);
    m_readingsPause.setInterval(READINGS_PAUSE);
    connect(&m_readingsPause, &QTimer::timeout, this, &MasterViewController::takeReadings);
    loadMasterView();
}

// Every thread of the window's own ends here, joined: the device manager is stopped first
// (quitting sends nothing to the device; the scan loop only closes the port), so that a job's
// exchange under way ends within its reply time-out and the next ones fail at once.
MasterViewController::~MasterViewController() {
    {
        std::lock_guard lock(m_shared->m_hopMutex);
        m_shared->m_controller = nullptr;  // nothing is queued for the controller from here on
    }
    m_observations.clear();
    m_shared->m_running = false;
    std::shared_ptr<DeviceManager> mngr;
    {
        std::lock_guard lock(m_shared->m_mngrMutex);
        mngr = std::move(m_shared->m_deviceMngr);
    }
    if (mngr) mngr->stop();
    m_monitoring.reset();  // the sensor poller's thread
    m_worker.reset();      // the device jobs' thread; a result still queued is dropped
    m_settings.reset();    // the access code check's thread
}

QString MasterViewController::productUrl() { return QStringLiteral(VORNIX_PRODUCT_URL); }

QWidget* MasterViewController::view() {
    if (!m_view) {
        Q_ASSERT(m_nibName == QLatin1String("MasterView"));  // the one view interface file
        auto* view = new QWidget;  // owned by the widget the shell adds it to
        m_ui = std::make_unique<Ui::MasterView>();
        m_ui->setupUi(view);
        m_view = view;
        makePanels();
    }
    return m_view;
}

void MasterViewController::makePanels() {
    m_connectionPanel = std::make_unique<ConnectionPanel>(*m_ui);
    connect(m_connectionPanel.get(), &ConnectionPanel::welcomeOpenPressed, this,
            &MasterViewController::onWelcomeOpenButtonPressed);
    connect(m_connectionPanel.get(), &ConnectionPanel::connectPressed, this,
            &MasterViewController::onConnectButtonPressed);

    m_settings = std::make_unique<SettingsPanel>(*m_ui, *m_view);
    connect(m_settings.get(), &SettingsPanel::refreshPressed, this,
            &MasterViewController::onRefreshBasicButtonPressed);
    connect(m_settings.get(), &SettingsPanel::updatePressed, this,
            &MasterViewController::onUpdateButtonPressed);
    connect(m_settings.get(), &SettingsPanel::inputRefused, this,
            &MasterViewController::showRefusal);

    MonitoringPanel::Connection connection{
        [shared = m_shared] { return shared->currentManager(); },
        [this] { return isConnected(m_state) ? m_connection : 0; },
        [this] { return isConnected(m_state) && !isDeviceJobRunning(); }};
    m_monitoring = std::make_unique<MonitoringPanel>(*m_ui, *m_view, std::move(connection));
    MonitoringPanel* monitoring = m_monitoring.get();
    connect(monitoring, &MonitoringPanel::watchChanged, this, &MasterViewController::watchChanged);
    connect(monitoring, &MonitoringPanel::readingShown, this, &MasterViewController::readingShown);
    connect(monitoring, &MonitoringPanel::passEndShown, this, &MasterViewController::passEndShown);
    connect(monitoring, &MonitoringPanel::statusLine, this, &MasterViewController::showStatusLine);
    connect(monitoring, &MonitoringPanel::motorTestStarted, this,
            &MasterViewController::startMotorTest);
    connect(monitoring, &MonitoringPanel::motorTestEnded, this,
            &MasterViewController::onMotorTestEnded);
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
    observeReadings(center);

    onMainThread(*m_shared, [](MasterViewController& c) { c.updateDisplay(Disconnected); });
    onMainThread(*m_shared, [](MasterViewController& c) { c.loadDisplay(); });
}

void MasterViewController::loadDisplay() {
    updateControl(m_ui->leVornixTitle, productUrl());
    m_ui->leVornixTitle->setToolTip(
        QStringLiteral("The product page, in your browser: %1").arg(productUrl()));
    m_connectionPanel->openWelcomeSheet(*m_view->window());
}

void MasterViewController::createDeviceManager() {
    std::lock_guard creating(m_shared->m_createMutex);
    m_shared->m_running = true;
    const auto ports =
        m_networkPort ? std::optional(std::vector<std::string>{*m_networkPort}) : std::nullopt;
    std::shared_ptr<DeviceManager> mngr = DeviceManager::create(ports, processTiming());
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
    m_connectionPanel->showSearchBegun();
    transition(WindowEvent::SearchBegun);
}

// Queued behind the first display and the sheet, which the constructor queued.
void MasterViewController::pressOpenWhenShown() {
    onMainThread(*m_shared,
                 [](MasterViewController& c) { c.m_connectionPanel->pressWelcomeOpen(); });
}

// The connect button reads Open, Save & Exit or Stop, as the state has it.
void MasterViewController::onConnectButtonPressed() {
    if (m_state == WindowState::AwaitingReturn) {
        stopAwaitingReturn();
        return;
    }
    if (!m_shared->currentManager()) {
        createDeviceManager();
        transition(WindowEvent::SearchBegun);
        return;
    }
    // Save & Exit stores what the device holds: values only typed are asked about first.
    settleUnwrittenEdits([this] { saveAndExit(); });
}

void MasterViewController::transition(WindowEvent event) {
    const WindowState from = m_state;
    m_state = nextWindowState(from, event, isDeviceJobRunning());
    enter(from, event);
    updateConnectionMenu();
}

// What the state reached shows; a state the scan reported is shown again even when it is the
// state the window was in (the welcome sheet, the status line of a search that ended).
void MasterViewController::enter(WindowState from, WindowEvent event) {
    const WindowState to = m_state;
    if (!isConnected(to)) m_monitoring->connectionEnded();  // no sensor read, no motor test
    switch (event) {
        case WindowEvent::SearchBegun:
            break;  // the scan's Scanning shows the search
        case WindowEvent::ScanSearching:
            if (to == WindowState::AwaitingReturn) {
                showLost(from, event);
            } else {
                toggleInterface(false);
                m_connectionPanel->showSearching();
            }
            break;
        case WindowEvent::ScanIdentified:
            showConnected(from);
            break;
        case WindowEvent::ScanClosing:
            toggleInterface(false);
            m_connectionPanel->showClosing();
            break;
        case WindowEvent::SaveAndExitSent:
            if (to == WindowState::Idle) {
                showIdle();
            } else if (to == WindowState::Closing) {
                toggleInterface(false);
                m_connectionPanel->showClosing();
            }
            break;
        case WindowEvent::ScanEnded:
            if (to == WindowState::AwaitingReturn)
                showLost(from, event);
            else
                showIdle();
            break;
        case WindowEvent::StopPressed:
            showIdle();
            break;
        case WindowEvent::JobStarted: {
            // While a job runs the inputs it could disturb are off; the focus goes back where
            // it was.
            QWidget* focus = QApplication::focusWidget();
            m_focusBeforeJob = focus && m_view && m_view->isAncestorOf(focus) ? focus : nullptr;
            toggleInterface(false);
            break;
        }
        case WindowEvent::JobEnded:
            applyInterfaceState();
            if (m_focusBeforeJob && m_focusBeforeJob->isEnabled() && m_focusBeforeJob->isVisible())
                m_focusBeforeJob->setFocus(Qt::OtherFocusReason);
            m_focusBeforeJob = nullptr;
            // The settings read of a connection identified while the job ran.
            if (from == WindowState::BackDuringJob && to == WindowState::Ready)
                readSettingsFromDevice();
            break;
        case WindowEvent::MotorTestStarted:
        case WindowEvent::MotorTestEnded:
            applyInterfaceState();
            break;
    }
}

// With no device and no search: Open. A search that ended on its own says why; Save & Exit has
// said its word already.
void MasterViewController::showIdle() {
    m_connection = 0;
    const QString why = m_scanReport ? scanReportText(*m_scanReport) : QString();
    toggleInterface(false);
    m_connectionPanel->showIdle(scanReportText(m_scanReport.value_or(ScanReport{})));
    if (m_scanReport) showStatusLine(QString(why).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    m_scanReport.reset();
}

void MasterViewController::showConnected(WindowState from) {
    if (from == WindowState::AwaitingReturn) leaveAwaitingReturn(true);
    if (const std::shared_ptr<DeviceManager> mngr = m_shared->currentManager())
        m_connection = mngr->getConnectionNumber();
    m_connectionPanel->showConnected();
    applyInterfaceState();
    // The one settings read of this connection (BackDuringJob: once the job under way ends).
    if (m_state == WindowState::Ready) readSettingsFromDevice();
}

void MasterViewController::updateDisplay(ConnectionState state) {
    static constexpr WindowEvent reported[] = {WindowEvent::ScanEnded, WindowEvent::ScanSearching,
                                               WindowEvent::ScanIdentified,
                                               WindowEvent::ScanClosing};
    transition(reported[stateNumber(state)]);
    Q_EMIT stateShown(state);
}

void MasterViewController::toggleInterface(bool on) {
    // The connect button stays on while it reads Stop.
    m_connectionPanel->setConnectEnabled(on || m_state == WindowState::AwaitingReturn);
    m_settings->setInputsEnabled(on);
    m_monitoring->setInputsEnabled(on);
}

void MasterViewController::applyInterfaceState() {
    toggleInterface(m_state == WindowState::Ready);
    if (m_state == WindowState::Idle) m_connectionPanel->setConnectEnabled(true);  // Open
}

void MasterViewController::refreshSettings(const std::optional<SettingsData>& settings) {
    if (!settings) return;
    m_settings->showSettings(*settings);
    Q_EMIT settingsShown(*settings);
}

void MasterViewController::setRevLabel(const QString& revision) {
    m_connectionPanel->showRevision(revision);
    Q_EMIT revisionShown(revision);
}

void MasterViewController::setVBattLabel(std::int32_t raw) { m_connectionPanel->showBattery(raw); }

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
    // A number that names no state changes nothing.
    const auto named = stateFromNumber(event.payload.intValue("state"));
    if (!named) return;
    const ConnectionState state = *named;
    const MasterViewShared::Source source = shared.sourceOf(event.sender);
    if (source == MasterViewShared::Source::Stale) {
        Logger::getInstance().logDebug(
            "MasterViewController eventConnectionStateChanged: Ignored state %d of an earlier "
            "connection",
            static_cast<int>(stateNumber(state)));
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
