// The input rules of the settings panels: digits within each field's range (a refused
// keystroke says why), the wait time's total within what the device keeps, Return in a field
// runs its panel's Update, and a closed Watch box that wheel and arrows cannot change.
#include <QLineEdit>
#include <QMainWindow>
#include <QStatusBar>
#include <QToolTip>

#include "ui/ClosedComboGuard.h"
#include "ui/DisplayFormat.h"
#include "ui/MasterViewController.h"
#include "ui/RangeValidator.h"
#include "ui/ValueLabel.h"
#include "ui_MasterView.h"

namespace vornix {

namespace {

// How long the reason for a refused keystroke stays in the status bar.
constexpr int REJECTION_MESSAGE_MS = 5000;

}  // namespace

void MasterViewController::installInputRules() {
    Ui::MasterView& ui = *m_ui;
    // The interface file gives each number field its largest value ("maximumValue").
    for (QLineEdit* field : m_view->findChildren<QLineEdit*>()) {
        const QVariant maximum = field->property("maximumValue");
        if (!maximum.isValid()) continue;
        field->setValidator(new RangeValidator(maximum.toInt(), field));
        connect(field, &QLineEdit::inputRejected, this,
                [this, field] { onFieldInputRejected(field); });
    }
    const auto returnRuns = [](std::initializer_list<QLineEdit*> fields, QAbstractButton* update) {
        for (QLineEdit* field : fields)
            QObject::connect(field, &QLineEdit::returnPressed, update,
                             &QAbstractButton::click);  // nothing when disabled
    };
    returnRuns({ui.clockWiseBasicTextField, ui.counterClockWiseBasicTextField,
                ui.waitTimeHoursBasicTextField, ui.waitTimeMinutesBasicTextField},
               ui.updateBasicButton);
    returnRuns(
        {ui.motorTorqueTextField, ui.motorProtectionTextField, ui.detectionThresholdTextField},
        ui.updateAdvancedButton);
    connect(ui.waitTimeHoursBasicTextField, &QLineEdit::textChanged, this,
            &MasterViewController::checkWaitTime);
    connect(ui.waitTimeMinutesBasicTextField, &QLineEdit::textChanged, this,
            &MasterViewController::checkWaitTime);
    ui.waitTimeErrorLabel->hide();
    new ClosedComboGuard(ui.monitoringComboBox);
}

void MasterViewController::onFieldInputRejected(QLineEdit* field) {
    const auto* validator = qobject_cast<const RangeValidator*>(field->validator());
    if (validator == nullptr) return;
    const QString why =
        RangeValidator::rejectionText(field->accessibleName(), validator->takeRejection(),
                                      validator->maximum(), field->maxLength());
    showRefusal(why);
    if (field->isVisible())
        QToolTip::showText(field->mapToGlobal(QPoint(0, field->height())), why, field);
}

void MasterViewController::showRefusal(const QString& why) {
    if (!m_window || !m_statusLineLabel) return;
    if (!m_refusalShown) m_lineBeforeRefusal = m_statusLineLabel->fullText();
    m_refusalShown = true;
    m_statusLineLabel->setText(why);
    m_window->statusBar()->showMessage(why, REJECTION_MESSAGE_MS);
}

bool MasterViewController::isWaitTimeValid() const {
    const Ui::MasterView& ui = *m_ui;
    const std::int64_t hours = leadingIntegerOf(ui.waitTimeHoursBasicTextField->text());
    const std::int64_t minutes = leadingIntegerOf(ui.waitTimeMinutesBasicTextField->text());
    return hours * 60 + minutes <= MAX_WAIT_TIME_MINUTES;
}

// Beyond what the device keeps, the wait time shows why under its fields and the basic Update
// is off until it fits again.
void MasterViewController::checkWaitTime() {
    Ui::MasterView& ui = *m_ui;
    const bool valid = isWaitTimeValid();
    ui.waitTimeErrorLabel->setVisible(!valid);
    const QString why = valid ? QString() : ui.waitTimeErrorLabel->text();
    ui.waitTimeHoursBasicTextField->setAccessibleDescription(why);
    ui.waitTimeMinutesBasicTextField->setAccessibleDescription(why);
    // Refresh is on exactly while the panel's inputs are (toggleInterface).
    ui.updateBasicButton->setEnabled(valid && ui.refreshBasicButton->isEnabled());
}

}  // namespace vornix
