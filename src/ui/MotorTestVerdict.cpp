/*
 * Turns the controller's motor test signals into a verdict shown with the chart. Watching the
 * motor item starts a fresh recorder, readings and pass ends feed it, and the second pass end has
 * the samples judged against the loaded limits. Two flags steer this: m_watchingMotor lets values
 * into the recorder, and m_judging marks a verdict still owed, so a test cut short is reported
 * once. Limits come in through loadLimitsFrom, which also hands them to the chart.
 */
#include "ui/MotorTestVerdict.h"

#include <QBoxLayout>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "ui/MasterViewController.h"
#include "ui/PaletteColours.h"
#include "ui/StripChart.h"

namespace vornix {

namespace {

// Must stay equal to MonitoringPanel::MotorCurrent, which arrives here as a plain int through
// watchChanged.
constexpr int MOTOR_CURRENT_ITEM = 1;  // the monitoring box's motor test

}  // namespace

MotorTestVerdict::MotorTestVerdict(MasterViewController& controller, StripChart& chart,
                                   QObject* parent)
    : QObject(parent), m_controller(&controller), m_chart(&chart) {
    QWidget* view = controller.view();
    if (auto* monitoring = view->findChild<QWidget*>(QStringLiteral("monitoringGroup"))) {
        m_loadButton = new QPushButton(QStringLiteral("Load limits…"), monitoring);
        m_loadButton->setObjectName(QStringLiteral("loadLimitsButton"));
        m_loadButton->setToolTip(
            QStringLiteral("Judge each motor test against the limits in a file"));
        if (auto* row = qobject_cast<QBoxLayout*>(monitoring->layout()))
            row->addWidget(m_loadButton);
        connect(m_loadButton, &QPushButton::clicked, this, &MotorTestVerdict::onLoadClicked);
    }
    // Without a parent box the label becomes a child of the chart itself, and no layout places it.
    QWidget* box = chart.parentWidget();
    m_verdictLabel = new QLabel(box != nullptr ? box : &chart);
    m_verdictLabel->setObjectName(QStringLiteral("motorVerdictLabel"));
    m_verdictLabel->setTextFormat(Qt::PlainText);
    m_verdictLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_verdictLabel->hide();
    if (box != nullptr) {
        if (auto* layout = qobject_cast<QBoxLayout*>(box->layout()))
            layout->addWidget(m_verdictLabel);
    }

    connect(&controller, &MasterViewController::watchChanged, this,
            &MotorTestVerdict::onWatchChanged);
    connect(&controller, &MasterViewController::readingShown, this, &MotorTestVerdict::onReading);
    connect(&controller, &MasterViewController::passEndShown, this, &MotorTestVerdict::onPassEnd);
    // A test being judged ends at any state but Connected. A watchChanged that follows finds
    // m_judging already cleared, so the reason given here stays on show.
    connect(&controller, &MasterViewController::stateShown, this, [this](ConnectionState state) {
        if (state != Connected)
            endUnjudged(m_controller && m_controller->isAwaitingReturn()
                            ? QStringLiteral("the device was lost")
                            : QStringLiteral("the connection ended"));
    });
}

// The limits held are replaced only once the file has been read without error. A test already
// running is judged by the new ones, because onPassEnd looks at m_limits only at the second pass
// end.
Result<void> MotorTestVerdict::loadLimitsFrom(const QString& path) {
    auto loaded = readMotorLimitsFile(path.toStdString());
    if (!loaded) return loaded.error();
    m_limits = loaded.value();
    if (m_chart) m_chart->setLimitBands(m_limits->current, m_limits->passEnd);
    if (m_loadButton) m_loadButton->setToolTip(QStringLiteral("Limits from %1").arg(path));
    return ok();
}

QString MotorTestVerdict::verdictText() const {
    return m_verdictLabel && m_verdictLabel->isVisible() ? m_verdictLabel->text() : QString();
}

void MotorTestVerdict::onLoadClicked() {
    const QString path = QFileDialog::getOpenFileName(
        m_loadButton ? m_loadButton->window() : nullptr, QStringLiteral("Load motor test limits"),
        QString(), QStringLiteral("Limits (*.json);;All files (*)"));
    if (path.isEmpty()) return;
    if (const auto loaded = loadLimitsFrom(path); !loaded) {
        QMessageBox::warning(
            m_loadButton ? m_loadButton->window() : nullptr, QStringLiteral("Limits not loaded"),
            QStringLiteral("%1: %2").arg(path, QString::fromStdString(loaded.message())));
    }
}

void MotorTestVerdict::onWatchChanged(int item) {
    m_watchingMotor = item == MOTOR_CURRENT_ITEM;
    if (!m_watchingMotor) {
        // Ended before its second pass end (the device fell silent): nothing to judge.
        endUnjudged(QStringLiteral("it ended before its second pass"));
        return;
    }
    // A second start must not inherit samples or passes from the first: with one old pass left in
    // the recorder, the new test would be judged at its first pass end.
    m_recorder = MotorTestRecorder();
    m_judging = m_limits.has_value();
    if (m_judging) showVerdict(QStringLiteral("Motor test running…"), Look::Plain);
}

// A test being judged that will not reach its end says so instead of "running".
void MotorTestVerdict::endUnjudged(const QString& why) {
    if (!m_judging) return;
    m_judging = false;
    m_watchingMotor = false;
    showVerdict(QStringLiteral("Not judged: %1").arg(why), Look::Plain);
}

void MotorTestVerdict::onReading(std::int32_t value) {
    // Sensor readings come through the same signal, so the flag keeps position and infra-red
    // values out of the record.
    if (m_watchingMotor) m_recorder.addCurrent(static_cast<std::uint16_t>(value));
}

void MotorTestVerdict::onPassEnd(std::int32_t value) {
    if (!m_watchingMotor) return;
    m_recorder.endPass(static_cast<std::uint16_t>(value));
    if (m_recorder.passesEnded() < 2 || !m_limits) return;
    // Both flags go down before the panel's watchChanged(None), which follows the second
    // passEndShown. With m_judging still set, endUnjudged would replace PASS or FAIL with "Not
    // judged".
    m_watchingMotor = false;
    m_judging = false;
    if (const auto broken = judgeMotorTest(m_recorder.samples(), *m_limits)) {
        showVerdict(QStringLiteral("FAIL: %1").arg(QString::fromStdString(*broken)), Look::Fail);
    } else {
        showVerdict(QStringLiteral("PASS"), Look::Plain);
    }
}

void MotorTestVerdict::showVerdict(const QString& text, Look look) {
    if (!m_verdictLabel) return;
    m_verdictLabel->setText(text);
    QFont font = m_verdictLabel->font();
    font.setBold(true);
    m_verdictLabel->setFont(font);
    // The empty sheet takes away the colour a previous FAIL left on the label.
    m_verdictLabel->setStyleSheet(
        look == Look::Fail
            ? QStringLiteral("color: %1;").arg(failureColour(m_verdictLabel->palette()).name())
            : QString());
    m_verdictLabel->show();
}

}  // namespace vornix
