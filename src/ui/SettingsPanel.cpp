#include "ui/SettingsPanel.h"

#include <sodium.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolTip>
#include <string>
#include <utility>

#include "ui/DeviceWorker.h"
#include "ui/DisplayFormat.h"
#include "ui/PaletteColours.h"
#include "ui/RangeValidator.h"
#include "ui/SettingFields.h"
#include "ui_MasterView.h"

namespace vornix {

namespace {

// Set on a field whose save the device did not confirm, and on one whose save was not sent.
constexpr const char* UNCONFIRMED = "unconfirmed";
constexpr const char* NOT_SENT = "notSent";
// The tooltip the field has in its interface file, kept while it carries another.
constexpr const char* PLAIN_TOOLTIP = "plainToolTip";

// The typed code, wiped from memory when the last copy of the job that checks it goes.
struct TypedCode {
    std::string text;
    explicit TypedCode(std::string typed) : text(std::move(typed)) {}
    ~TypedCode() { sodium_memzero(text.data(), text.size()); }
    TypedCode(const TypedCode&) = delete;
    TypedCode& operator=(const TypedCode&) = delete;
};

}  // namespace

SettingsPanel::SettingsPanel(Ui::MasterView& ui, QWidget& view, QObject* parent)
    : QObject(parent),
      m_ui(ui),
      m_view(view),
      m_accessCodeWorker(std::make_unique<DeviceWorker>()) {
    connect(ui.refreshBasicButton, &QAbstractButton::clicked, this, &SettingsPanel::refreshPressed);
    connect(ui.refreshAdvancedButton, &QAbstractButton::clicked, this,
            &SettingsPanel::refreshPressed);
    // The update buttons read the fields' text() as it stands: a QLineEdit's text is always
    // what was typed, with no unfinished edit held elsewhere that would have to be ended first.
    connect(ui.updateBasicButton, &QAbstractButton::clicked, this, [this] {
        if (isWaitTimeValid()) Q_EMIT updatePressed(false);
    });
    connect(ui.updateAdvancedButton, &QAbstractButton::clicked, this,
            [this] { Q_EMIT updatePressed(true); });
    connect(ui.clockWiseButton, &QAbstractButton::clicked, this, [this] {
        m_ui.clockWiseBasicTextField->setEnabled(m_ui.clockWiseButton->isChecked());
    });
    connect(ui.counterClockWiseButton, &QAbstractButton::clicked, this, [this] {
        m_ui.counterClockWiseBasicTextField->setEnabled(m_ui.counterClockWiseButton->isChecked());
    });
    connect(ui.submitAdvancedButton, &QAbstractButton::clicked, this,
            &SettingsPanel::submitAccessCode);
    // Return in the code field submits it, as a click on the button would.
    connect(ui.passwordAdvancedTextField, &QLineEdit::returnPressed, ui.submitAdvancedButton,
            &QAbstractButton::click);
    connect(m_accessCodeWorker.get(), &DeviceWorker::busyChanged, this,
            &SettingsPanel::applyUnlockState);
    m_wrongCodePause.setSingleShot(true);
    m_wrongCodePause.setTimerType(Qt::PreciseTimer);  // a coarse timer may end it 5 % early
    m_wrongCodePause.setInterval(WRONG_CODE_PAUSE);
    connect(&m_wrongCodePause, &QTimer::timeout, this, &SettingsPanel::applyUnlockState);
    ui.advancedPasswordView->show();
    ui.advancedView->hide();
    installInputRules();
}

// A code check under way is waited for (a quarter of a second at most); its result is dropped.
SettingsPanel::~SettingsPanel() = default;

void SettingsPanel::setInputsEnabled(bool on) {
    m_ui.refreshBasicButton->setEnabled(on);
    m_ui.updateBasicButton->setEnabled(on && isWaitTimeValid());
    m_ui.clockWiseButton->setEnabled(on);
    m_ui.clockWiseBasicTextField->setEnabled(on && m_ui.clockWiseButton->isChecked());
    m_ui.counterClockWiseButton->setEnabled(on);
    m_ui.counterClockWiseBasicTextField->setEnabled(on && m_ui.counterClockWiseButton->isChecked());
    for (QWidget* control : std::initializer_list<QWidget*>{
             m_ui.waitTimeHoursBasicTextField, m_ui.waitTimeMinutesBasicTextField,
             m_ui.motorTorqueTextField, m_ui.motorProtectionTextField,
             m_ui.detectionThresholdTextField, m_ui.refreshAdvancedButton,
             m_ui.updateAdvancedButton})
        control->setEnabled(on);
}

void SettingsPanel::showSettings(const SettingsData& settings) {
    for (const SettingInfo& setting : settingTable())
        showInFields(m_view, {setting.id, settingValue(settings, setting.id)});
}

std::vector<SettingWrite> SettingsPanel::writes(bool advanced) const {
    std::vector<SettingWrite> writes;
    for (const SettingInfo& setting : settingTable()) {
        if (setting.advanced != advanced || isUnfilled(m_view, setting.id)) continue;
        if (const auto value = valueInFields(m_view, setting.id))
            writes.push_back({setting.id, *value});
    }
    return writes;
}

// The interface file gives each number field its largest value ("maximumValue").
void SettingsPanel::installInputRules() {
    for (QLineEdit* field : m_view.findChildren<QLineEdit*>()) {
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
    returnRuns({m_ui.clockWiseBasicTextField, m_ui.counterClockWiseBasicTextField,
                m_ui.waitTimeHoursBasicTextField, m_ui.waitTimeMinutesBasicTextField},
               m_ui.updateBasicButton);
    returnRuns({m_ui.motorTorqueTextField, m_ui.motorProtectionTextField,
                m_ui.detectionThresholdTextField},
               m_ui.updateAdvancedButton);
    connect(m_ui.waitTimeHoursBasicTextField, &QLineEdit::textChanged, this,
            &SettingsPanel::checkWaitTime);
    connect(m_ui.waitTimeMinutesBasicTextField, &QLineEdit::textChanged, this,
            &SettingsPanel::checkWaitTime);
    m_ui.waitTimeErrorLabel->hide();
}

void SettingsPanel::onFieldInputRejected(QLineEdit* field) {
    const auto* validator = qobject_cast<const RangeValidator*>(field->validator());
    if (validator == nullptr) return;
    const QString why =
        RangeValidator::rejectionText(field->accessibleName(), validator->takeRejection(),
                                      validator->maximum(), field->maxLength());
    Q_EMIT inputRefused(why);
    if (field->isVisible())
        QToolTip::showText(field->mapToGlobal(QPoint(0, field->height())), why, field);
}

bool SettingsPanel::isWaitTimeValid() const {
    const std::int64_t hours = leadingIntegerOf(m_ui.waitTimeHoursBasicTextField->text());
    const std::int64_t minutes = leadingIntegerOf(m_ui.waitTimeMinutesBasicTextField->text());
    return hours * 60 + minutes <= MAX_WAIT_TIME_MINUTES;
}

// Beyond what the device keeps, the wait time shows why under its fields and the basic Update
// is off until it fits again.
void SettingsPanel::checkWaitTime() {
    const bool valid = isWaitTimeValid();
    m_ui.waitTimeErrorLabel->setVisible(!valid);
    const QString why = valid ? QString() : m_ui.waitTimeErrorLabel->text();
    m_ui.waitTimeHoursBasicTextField->setAccessibleDescription(why);
    m_ui.waitTimeMinutesBasicTextField->setAccessibleDescription(why);
    // Refresh is on exactly while the panel's inputs are (setInputsEnabled).
    m_ui.updateBasicButton->setEnabled(valid && m_ui.refreshBasicButton->isEnabled());
}

void SettingsPanel::markResults(const std::vector<SaveResult>& results) {
    for (const SaveResult& r : results) {
        if (r.outcome == SaveOutcome::Saved) {
            // A direction turned off saved 0 by its box: its field keeps the number for later.
            const QCheckBox* on = directionBoxOf(m_view, r.write.id);
            if (on == nullptr || on->isChecked()) showInFields(m_view, r.write);
            markField(r.write.id, FieldMark::None);
        } else if (r.outcome == SaveOutcome::NotConfirmed) {
            markField(r.write.id, FieldMark::NotConfirmed,
                      QStringLiteral(
                          "Not confirmed by the device: %1 was sent, no matching echo came back")
                          .arg(settingValueText(r.write)));
        } else {
            markField(r.write.id, FieldMark::NotSent,
                      QStringLiteral("Not sent: the device was lost before this setting went "
                                     "out; %1 is only typed here")
                          .arg(settingValueText(r.write)));
        }
    }
}

// A marked field shows it (frame, tooltip, accessible description) until its next confirmed
// save or settings read. The wait time's two fields carry one mark.
void SettingsPanel::markField(SettingId id, FieldMark mark, const QString& why) {
    // Seen on the field's own background, a dark one too.
    const QColor base = m_view.palette().color(QPalette::Active, QPalette::Base);
    const auto border = [&](const char* style, const QColor& colour) {
        return QStringLiteral("QLineEdit { border: 2px %1 %2; }")
            .arg(QLatin1String(style), readableOn(colour, base, GRAPHICS_CONTRAST).name());
    };
    const QString frame = mark == FieldMark::NotConfirmed
                              ? border("solid", QColor(0xb3, 0x26, 0x1e))
                          : mark == FieldMark::NotSent ? border("dashed", QColor(0x8a, 0x5a, 0x00))
                                                       : QString();
    for (QLineEdit* f : fieldsOf(m_view, id)) {
        if (!f->property(PLAIN_TOOLTIP).isValid()) f->setProperty(PLAIN_TOOLTIP, f->toolTip());
        const QString plain = f->property(PLAIN_TOOLTIP).toString();
        f->setProperty(UNCONFIRMED, mark == FieldMark::NotConfirmed);
        f->setProperty(NOT_SENT, mark == FieldMark::NotSent);
        f->setStyleSheet(frame);
        f->setToolTip(mark == FieldMark::None ? plain : why);
        f->setAccessibleDescription(mark == FieldMark::None ? QString() : why);
    }
}

void SettingsPanel::clearFieldMarks() {
    for (const SettingInfo& setting : settingTable()) markField(setting.id, FieldMark::None);
}

bool SettingsPanel::isAccessCodeCheckRunning() const { return m_accessCodeWorker->isBusy(); }

// Unlock is off while a code is being checked and for a while after a wrong one; a click or
// Return meanwhile does nothing and is not kept for later.
void SettingsPanel::applyUnlockState() {
    m_ui.submitAdvancedButton->setEnabled(!isAccessCodeCheckRunning() &&
                                          !m_wrongCodePause.isActive());
}

// The code is checked against its stored hash off the main thread (the hash takes about a
// quarter of a second on purpose); with no code configured the gate stays closed.
void SettingsPanel::submitAccessCode() {
    if (m_unlocked || isAccessCodeCheckRunning() || m_wrongCodePause.isActive()) return;
    m_ui.errorAdvancedLabel->hide();
    auto typed =
        std::make_shared<const TypedCode>(m_ui.passwordAdvancedTextField->text().toStdString());
    m_ui.passwordAdvancedTextField->setText(QString());
    m_accessCodeWorker->run(
        QString(), [typed] { return checkAccessCode(typed->text); },
        [this](AccessCodeCheck check) { showAccessCodeResult(check); });
    applyUnlockState();
}

void SettingsPanel::showAccessCodeResult(AccessCodeCheck check) {
    if (check == AccessCodeCheck::Right) {
        m_unlocked = true;
        m_ui.advancedPasswordView->hide();
        m_ui.advancedView->show();
        // The keyboard goes on where the panel opened.
        if (m_ui.motorTorqueTextField->isEnabled())
            m_ui.motorTorqueTextField->setFocus(Qt::OtherFocusReason);
    } else {
        m_ui.errorAdvancedLabel->setText(QStringLiteral("Wrong Password"));
        m_ui.errorAdvancedLabel->show();
        m_wrongCodePause.start();
        // The next try is typed where the last one was (the button is off for now).
        QWidget* focus = QApplication::focusWidget();
        if (focus == nullptr || m_ui.advancedPasswordView->isAncestorOf(focus))
            m_ui.passwordAdvancedTextField->setFocus(Qt::OtherFocusReason);
    }
    applyUnlockState();
}

}  // namespace vornix
