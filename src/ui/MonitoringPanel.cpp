#include "ui/MonitoringPanel.h"

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "device/DeviceManager.h"
#include "support/Logger.h"
#include "ui/ClosedComboGuard.h"
#include "ui/DisplayFormat.h"
#include "ui/SteadySize.h"
#include "ui_MasterView.h"

namespace vornix {

MonitoringPanel::MonitoringPanel(Ui::MasterView& ui, QWidget& view, Connection connection,
                                 QObject* parent)
    : QObject(parent), m_ui(ui), m_view(view), m_connection(std::move(connection)) {
    // A stream of readings changes this label a thousand times a second.
    holdSteadySize(*ui.monitoringValueLabel, {QStringLiteral("65535")});
    // activated, not currentIndexChanged: choosing an item by code sends no action.
    connect(ui.monitoringComboBox, &QComboBox::activated, this,
            &MonitoringPanel::onSelectionChanged);
    new ClosedComboGuard(ui.monitoringComboBox);
    m_motorTestWatchdog.setSingleShot(true);
    m_motorTestWatchdog.setInterval(MOTOR_TEST_SILENCE_LIMIT);
    connect(&m_motorTestWatchdog, &QTimer::timeout, this, &MonitoringPanel::onMotorTestSilent);
}

// The poller stops and joins its thread (a read under way ends first).
MonitoringPanel::~MonitoringPanel() = default;

void MonitoringPanel::setInputsEnabled(bool on) { m_ui.monitoringComboBox->setEnabled(on); }

int MonitoringPanel::sensorWatched() const {
    if (!m_poller.isWatching()) return 0;
    return m_item == PositionSensor ? 1 : m_item == IRSensor ? 2 : 0;
}

void MonitoringPanel::selectNone() {
    m_ui.monitoringComboBox->setCurrentIndex(None);
    apply(None);
}

void MonitoringPanel::connectionEnded() {
    stopSensor();
    m_motorTestRunning = false;
    m_motorTestWatchdog.stop();
}

// The user's choice. The motor test turns the motor: it starts only once the user has said so.
void MonitoringPanel::onSelectionChanged() {
    const int index = m_ui.monitoringComboBox->currentIndex();
    if (index == MotorCurrent && !m_motorTestRunning) {
        askToStartMotorTest();
        return;
    }
    apply(index);
}

void MonitoringPanel::askToStartMotorTest() {
    m_ui.monitoringComboBox->setCurrentIndex(m_item);  // what runs, until the user agrees
    auto* question = new QMessageBox(QMessageBox::Question, QStringLiteral("Motor test"),
                                     QStringLiteral("Start the motor test? The motor will turn."),
                                     QMessageBox::Ok | QMessageBox::Cancel, m_view.window());
    question->setObjectName(QStringLiteral("motorTestQuestion"));
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->button(QMessageBox::Ok)->setText(QStringLiteral("&Start the test"));
    question->setDefaultButton(QMessageBox::Cancel);
    question->setEscapeButton(QMessageBox::Cancel);
    question->setWindowModality(Qt::WindowModal);
    // The answer is about this connection: a device lost meanwhile, even one back already
    // (perhaps another unit), is not started.
    connect(question, &QMessageBox::finished, this,
            [this, question, asked = m_connection.number()] {
                if (question->clickedButton() != question->button(QMessageBox::Ok)) return;
                if (asked == 0 || m_connection.number() != asked) {
                    Q_EMIT statusLine(QStringLiteral(
                        "Motor test not started: the device was lost while the question was "
                        "open"));
                    return;
                }
                if (!m_connection.mayStartMotorTest()) return;  // a job begun meanwhile
                m_ui.monitoringComboBox->setCurrentIndex(MotorCurrent);
                apply(MotorCurrent);
            });
    question->open();
}

void MonitoringPanel::apply(int index) {
    const bool testWasRunning = m_motorTestRunning;
    m_item = index < 0 ? None : static_cast<Item>(index);
    m_unreadableSaid = false;
    m_ui.monitoringValueLabel->setText(QStringLiteral("-"));
    switch (m_item) {
        case None:
            stopSensor();
            m_motorTestRunning = false;
            m_motorTestWatchdog.stop();
            enableKeepAlive(true);
            m_ui.monitoringNameLabel->setText(QStringLiteral("- :"));
            break;
        case MotorCurrent:
            stopSensor();
            m_firstPassEnded = false;
            enableKeepAlive(false);
            m_ui.monitoringNameLabel->setText(QStringLiteral("Motor current :"));
            m_motorTestRunning = true;
            m_motorTestWatchdog.start();
            break;
        case PositionSensor:
        case IRSensor:
            enableKeepAlive(false);
            m_ui.monitoringNameLabel->setText(m_item == PositionSensor
                                                  ? QStringLiteral("Position sensor :")
                                                  : QStringLiteral("IR sensor :"));
            watchSensor(m_item == PositionSensor ? Sensor::Position : Sensor::InfraRed);
            break;
    }
    Q_EMIT watchChanged(m_item);
    if (m_item == MotorCurrent) {
        Q_EMIT motorTestStarted();
    } else if (testWasRunning && !m_motorTestRunning) {
        Q_EMIT motorTestEnded(QString());
    }
}

void MonitoringPanel::watchSensor(Sensor sensor) {
    if (const std::shared_ptr<DeviceManager> device = m_connection.device())
        m_poller.watch(device, sensor);
    else
        m_poller.stop();
}

void MonitoringPanel::stopSensor() { m_poller.stop(); }

void MonitoringPanel::enableKeepAlive(bool enable) {
    if (const std::shared_ptr<DeviceManager> device = m_connection.device())
        device->enableKeepaliveCheck(enable);
}

void MonitoringPanel::showReading(std::int32_t value) {
    // A reading taken just before the watch ended may reach the panel after it.
    if (m_item == None) return;
    m_ui.monitoringValueLabel->setText(readingText(value));
    Q_EMIT readingShown(value);
    if (m_motorTestRunning) m_motorTestWatchdog.start();
}

void MonitoringPanel::showUnreadable(const QString& reply) {
    if (m_item != PositionSensor && m_item != IRSensor) return;
    m_ui.monitoringValueLabel->setText(QStringLiteral("-"));
    // Once a watch: a device that keeps answering so would otherwise hide every other news.
    if (m_unreadableSaid) return;
    m_unreadableSaid = true;
    Q_EMIT statusLine(
        QStringLiteral("The device answered something unreadable: \"%1\"").arg(reply));
}

void MonitoringPanel::showPassEnd(std::int32_t peak) {
    m_ui.monitoringValueLabel->setText(readingText(peak));
    Q_EMIT passEndShown(peak);
    if (m_firstPassEnded) {
        endMotorTest(QStringLiteral("Motor test ended"));
    } else {
        m_firstPassEnded = true;
        if (m_motorTestRunning) m_motorTestWatchdog.start();
    }
}

void MonitoringPanel::endMotorTest(const QString& line) {
    const bool wasRunning = m_motorTestRunning;
    m_motorTestRunning = false;
    m_motorTestWatchdog.stop();
    m_ui.monitoringComboBox->setCurrentIndex(None);
    m_item = None;
    Q_EMIT watchChanged(None);
    if (wasRunning) {
        Q_EMIT motorTestEnded(line);
    } else {
        Q_EMIT statusLine(line);
    }
}

void MonitoringPanel::setMotorTestSilenceLimit(std::chrono::milliseconds limit) {
    m_motorTestWatchdog.setInterval(limit);
}

// No monitor frame for the silence limit: the device will not end the test (lost, or it missed
// the command). End it as its second pass end would, and let the keep-alive find out the rest.
void MonitoringPanel::onMotorTestSilent() {
    if (!m_motorTestRunning) return;
    Logger::getInstance().logDebug(
        "MasterViewController motor test: No monitor frame for %lld ms, test ended",
        static_cast<long long>(m_motorTestWatchdog.interval()));
    enableKeepAlive(true);
    endMotorTest(QStringLiteral("Motor test ended: the device sent nothing for %1 s")
                     .arg(m_motorTestWatchdog.interval() / 1000));
}

}  // namespace vornix
