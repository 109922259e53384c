// The monitoring panel: one live value at a time (the motor current during a motor test, the
// position sensor or the infra-red sensor), the monitoring thread that polls a sensor about once
// a second, the question before the motor test, and the motor test's end. Controls are touched
// on the main thread only.
#include <QMessageBox>
#include <QPushButton>
#include <chrono>
#include <thread>
#include <utility>

#include "device/DeviceManager.h"
#include "link/Globals.h"
#include "support/EventCenter.h"
#include "support/Logger.h"
#include "ui/DeviceWorker.h"
#include "ui/DisplayFormat.h"
#include "ui/MainThread.h"
#include "ui/MasterViewController.h"
#include "ui_MasterView.h"

namespace vornix {

namespace {

enum MonitoringItem : int {
    ItemNone = 0,
    ItemMotorCurrent = 1,
    ItemPositionSensor = 2,
    ItemIRSensor = 3
};
enum MonitoredSensor : std::int32_t { SensorNone = 0, SensorPosition = 1, SensorIR = 2 };

}  // namespace

void MasterViewController::enableKeepaliveCheck(bool enable) {
    if (const std::shared_ptr<DeviceManager> mngr = m_shared->currentManager())
        mngr->enableKeepaliveCheck(enable);
}

// Item 0 chosen by code (no action is sent by that), then the selection handled as if chosen.
void MasterViewController::selectNoMonitoring() {
    m_ui->monitoringComboBox->setCurrentIndex(ItemNone);
    applyMonitoringSelection(ItemNone);
}

// The user's choice. The motor test turns the motor: it starts only once the user has said so.
void MasterViewController::onMonitoringSelectionChanged() {
    const int index = m_ui->monitoringComboBox->currentIndex();
    if (index == ItemMotorCurrent && !m_motorTestRunning) {
        askToStartMotorTest();
        return;
    }
    applyMonitoringSelection(index);
}

void MasterViewController::askToStartMotorTest() {
    QComboBox* combo = m_ui->monitoringComboBox;
    combo->setCurrentIndex(m_monitoringIndex);  // the box shows what runs until the user agrees
    auto* question = new QMessageBox(QMessageBox::Question, QStringLiteral("Motor test"),
                                     QStringLiteral("Start the motor test? The motor will turn."),
                                     QMessageBox::Ok | QMessageBox::Cancel, m_view->window());
    question->setObjectName(QStringLiteral("motorTestQuestion"));
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->button(QMessageBox::Ok)->setText(QStringLiteral("&Start the test"));
    question->setDefaultButton(QMessageBox::Cancel);
    question->setEscapeButton(QMessageBox::Cancel);
    question->setWindowModality(Qt::WindowModal);
    // The answer is about this connection: a device lost meanwhile, even one back already
    // (perhaps another unit), is not started.
    connect(question, &QMessageBox::finished, this, [this, question, connection = m_connection] {
        const bool start = question->clickedButton() == question->button(QMessageBox::Ok);
        if (!start) return;
        if (m_displayedState != Connected || m_connection != connection) {
            showStatusLine(QStringLiteral(
                "Motor test not started: the device was lost while the question was open"));
            return;
        }
        if (isDeviceJobRunning()) return;  // a job begun meanwhile
        m_ui->monitoringComboBox->setCurrentIndex(ItemMotorCurrent);
        applyMonitoringSelection(ItemMotorCurrent);
    });
    question->open();
}

void MasterViewController::applyMonitoringSelection(int index) {
    Ui::MasterView& ui = *m_ui;
    m_monitoringIndex = index < 0 ? ItemNone : index;
    m_unreadableSaid = false;
    ui.monitoringValueLabel->setText(QStringLiteral("-"));
    switch (index) {
        case -1:
        case ItemNone:
            m_shared->m_monitoring = SensorNone;
            m_shared->nextMonitorGeneration();
            stopMotorTestWatchdog();
            enableKeepaliveCheck(true);
            ui.monitoringNameLabel->setText(QStringLiteral("- :"));
            break;
        case ItemMotorCurrent: {
            m_shared->m_monitoring = SensorNone;
            m_shared->nextMonitorGeneration();
            m_lastMotorMonitoringPass = false;
            enableKeepaliveCheck(false);
            ui.monitoringNameLabel->setText(QStringLiteral("Motor current :"));
            m_motorTestRunning = true;
            m_motorTestWatchdog.start();
            applyInterfaceState();
            // The command waits for the exchange lock like any other: sent from the worker.
            if (const std::shared_ptr<DeviceManager> mngr = m_shared->currentManager())
                m_worker->run(
                    QStringLiteral("Starting the motor test…"),
                    [mngr, connection = m_connection] { mngr->startMotorMonitoring(connection); },
                    [this] { showStatusLine(QStringLiteral("Motor test running")); });
            break;
        }
        case ItemPositionSensor:
        case ItemIRSensor: {
            const std::int32_t sensor = index == ItemPositionSensor ? SensorPosition : SensorIR;
            enableKeepaliveCheck(false);
            ui.monitoringNameLabel->setText(index == ItemPositionSensor
                                                ? QStringLiteral("Position sensor :")
                                                : QStringLiteral("IR sensor :"));
            if (m_shared->m_monitoring == SensorNone) {
                m_shared->m_monitoring = sensor;
                startMonitoringThread();
            }
            m_shared->m_monitoring = sensor;
            break;
        }
        default:
            break;
    }
    Q_EMIT watchChanged(m_monitoringIndex);
}

void MasterViewController::startMonitoringThread() {
    const std::uint64_t generation = m_shared->nextMonitorGeneration();
    ++m_shared->m_liveMonitorThreads;  // counted before it starts, so the count is never short
    std::thread(&MasterViewController::threadMonitoring, m_shared, generation).detach();
}

// Reads the chosen sensor, then pauses DELAY_SCAN_CHECK, while its generation is the latest, a
// sensor is chosen and the connection runs. A newer generation ends the pause at once.
void MasterViewController::threadMonitoring(std::shared_ptr<MasterViewShared> shared,
                                            std::uint64_t generation) {
    const auto isOver = [&] {
        return shared->m_monitorGeneration != generation;
    };  // under m_monitorMutex
    while (true) {
        {
            std::lock_guard lock(shared->m_monitorMutex);
            if (isOver()) break;
        }
        const std::int32_t sensor = shared->m_monitoring;
        if (sensor == SensorNone || !shared->m_running) break;
        if (const std::shared_ptr<DeviceManager> mngr = shared->currentManager()) {
            if (sensor == SensorPosition)
                mngr->readReedSensor();
            else if (sensor == SensorIR)
                mngr->readIR();
        }
        std::unique_lock lock(shared->m_monitorMutex);
        shared->m_monitorWake.wait_for(lock, std::chrono::milliseconds(DELAY_SCAN_CHECK), isOver);
    }
    {
        std::lock_guard lock(shared->m_monitorMutex);
        --shared->m_liveMonitorThreads;
    }
    shared->m_monitorWake.notify_all();
}

void MasterViewController::setMonitoringValue(std::int32_t value) {
    m_ui->monitoringValueLabel->setText(readingText(value));
    Q_EMIT readingShown(value);
    if (m_motorTestRunning) m_motorTestWatchdog.start();
}

void MasterViewController::showUnreadableReading(const QString& reply) {
    if (m_monitoringIndex != ItemPositionSensor && m_monitoringIndex != ItemIRSensor) return;
    m_ui->monitoringValueLabel->setText(QStringLiteral("-"));
    // Once a watch: a device that keeps answering so would otherwise hide every other news.
    if (m_unreadableSaid) return;
    m_unreadableSaid = true;
    showStatusLine(QStringLiteral("The device answered something unreadable: \"%1\"").arg(reply));
}

void MasterViewController::endMotorMonitoring(std::int32_t value) {
    m_ui->monitoringValueLabel->setText(readingText(value));
    Q_EMIT passEndShown(value);
    if (m_lastMotorMonitoringPass) {
        stopMotorTestWatchdog();
        applyInterfaceState();
        m_ui->monitoringComboBox->setCurrentIndex(ItemNone);
        m_monitoringIndex = ItemNone;
        Q_EMIT watchChanged(ItemNone);
        showStatusLine(QStringLiteral("Motor test ended"));
    } else {
        m_lastMotorMonitoringPass = true;
        if (m_motorTestRunning) m_motorTestWatchdog.start();
    }
}

void MasterViewController::setMotorTestSilenceLimit(std::chrono::milliseconds limit) {
    m_motorTestWatchdog.setInterval(limit);
}

void MasterViewController::stopMotorTestWatchdog() {
    m_motorTestRunning = false;
    m_motorTestWatchdog.stop();
}

// No monitor frame for the silence limit: the device will not end the test (lost, or it missed
// the command). End it as its second pass end would, and let the keep-alive find out the rest.
void MasterViewController::onMotorTestSilent() {
    if (!m_motorTestRunning) return;
    Logger::getInstance().logDebug(
        "MasterViewController motor test: No monitor frame for %lld ms, test ended",
        static_cast<long long>(m_motorTestWatchdog.interval()));
    stopMotorTestWatchdog();
    applyInterfaceState();
    m_ui->monitoringComboBox->setCurrentIndex(ItemNone);
    m_monitoringIndex = ItemNone;
    Q_EMIT watchChanged(ItemNone);
    enableKeepaliveCheck(true);
    showStatusLine(QStringLiteral("Motor test ended: the device sent nothing for %1 s")
                       .arg(m_motorTestWatchdog.interval() / 1000));
}

// The four monitoring handlers: take the reading and queue its display on the main thread.
void MasterViewController::queueReading(MasterViewShared& shared, const Event& event,
                                        bool passEnd) {
    if (shared.sourceOf(event.sender) == MasterViewShared::Source::Stale) return;
    const auto value = static_cast<std::int32_t>(event.payload.intValue("value"));
    bool first = false;
    {
        std::lock_guard lock(shared.m_readingsMutex);
        shared.m_readings.push_back({passEnd, value});
        first = !std::exchange(shared.m_readingsArmed, true);
    }
    if (first) onMainThread(shared, [](MasterViewController& c) { c.takeReadings(); });
}

void MasterViewController::takeReadings() {
    std::vector<MasterViewShared::PendingReading> readings;
    {
        std::lock_guard lock(m_shared->m_readingsMutex);
        readings.swap(m_shared->m_readings);
        // None came during the pause: the next one queues a call again.
        if (readings.empty()) m_shared->m_readingsArmed = false;
    }
    if (readings.empty()) return;
    for (const MasterViewShared::PendingReading& reading : readings) {
        if (reading.passEnd)
            endMotorMonitoring(reading.value);
        else
            setMonitoringValue(reading.value);
    }
    m_readingsPause.start();
}

void MasterViewController::eventReadMotor(MasterViewShared& shared, const Event& event) {
    queueReading(shared, event, false);
}

void MasterViewController::eventMotorDone(MasterViewShared& shared, const Event& event) {
    queueReading(shared, event, true);
}

void MasterViewController::eventReadIR(MasterViewShared& shared, const Event& event) {
    queueReading(shared, event, false);
}

void MasterViewController::eventReadReedSensor(MasterViewShared& shared, const Event& event) {
    queueReading(shared, event, false);
}

void MasterViewController::eventUnreadableReading(MasterViewShared& shared, const Event& event) {
    if (shared.sourceOf(event.sender) == MasterViewShared::Source::Stale) return;
    const QString reply = QString::fromStdString(event.payload.stringValue("reply"));
    onMainThread(shared, [reply](MasterViewController& c) { c.showUnreadableReading(reply); });
}

}  // namespace vornix
