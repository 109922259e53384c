// The basic and the advanced settings panels, the access-code gate of the advanced one, and the
// device jobs behind them: reading the settings, an Update with its result line and field marks,
// and Save & Exit. The exchanges run on the DeviceWorker; everything here runs on the main thread.
#include <sodium.h>

#include <QApplication>
#include <QCheckBox>
#include <memory>
#include <string>
#include <utility>

#include "device/DeviceManager.h"
#include "support/AccessCode.h"
#include "ui/DeviceWorker.h"
#include "ui/DisplayFormat.h"
#include "ui/MasterViewController.h"
#include "ui/SettingFields.h"
#include "ui_MasterView.h"

namespace vornix {

namespace {

// Set on a field whose save the device did not confirm, and on one whose save was not sent.
constexpr const char* UNCONFIRMED = "unconfirmed";
constexpr const char* NOT_SENT = "notSent";
// The tooltip the field has in its interface file, kept while it carries another.
constexpr const char* PLAIN_TOOLTIP = "plainToolTip";

}  // namespace

bool MasterViewController::isDeviceJobRunning() const { return m_worker && m_worker->isBusy(); }

void MasterViewController::applyInterfaceState() {
    toggleInterface(m_displayedState == Connected && !isDeviceJobRunning() && !m_motorTestRunning);
}

// While a job runs the inputs it could disturb are off; the focus goes back where it was.
void MasterViewController::onDeviceJobBusyChanged(bool busy) {
    if (m_activityProgress) m_activityProgress->setVisible(busy);
    if (busy) {
        QWidget* focus = QApplication::focusWidget();
        m_focusBeforeJob = focus && m_view && m_view->isAncestorOf(focus) ? focus : nullptr;
        toggleInterface(false);
        return;
    }
    applyInterfaceState();
    if (m_focusBeforeJob && m_focusBeforeJob->isEnabled() && m_focusBeforeJob->isVisible())
        m_focusBeforeJob->setFocus(Qt::OtherFocusReason);
    m_focusBeforeJob = nullptr;
    if (std::exchange(m_readSettingsWhenIdle, false) && m_displayedState == Connected)
        readSettingsFromDevice();
}

void MasterViewController::readSettingsFromDevice() { readSettings({}); }

bool MasterViewController::readSettings(std::function<void(bool read)> then) {
    const std::shared_ptr<DeviceManager> mngr = m_shared->currentManager();
    if (!mngr || isDeviceJobRunning()) return false;
    selectNoMonitoring();
    return m_worker->run(
        QStringLiteral("Reading settings…"),
        [mngr, connection = m_connection] { return mngr->readSettings(connection); },
        [this, then = std::move(then)](const std::optional<SettingsData>& settings) {
            refreshSettings(settings);
            if (settings) {
                clearFieldMarks();
                showStatusLine(withReturnNote(QStringLiteral("Settings read from the device")));
            } else {
                showStatusLine(withReturnNote(QStringLiteral(
                    "Could not read the settings: the device did not answer in full")));
            }
            if (then) then(settings.has_value());
        });
}

void MasterViewController::onRefreshBasicButtonPressed() { readSettingsFromDevice(); }

void MasterViewController::onRefreshAdvancedButtonPressed() { onRefreshBasicButtonPressed(); }

// The update buttons read the fields' text() as it stands: a QLineEdit's text is always what was
// typed, with no unfinished edit held elsewhere that would have to be ended first.
void MasterViewController::onUpdateBasicButtonPressed() {
    if (!isWaitTimeValid()) return;
    updateSettings(panelWrites(false));
}

void MasterViewController::onUpdateAdvancedButtonPressed() { updateSettings(panelWrites(true)); }

// The basic or the advanced panel's settings as their fields show them, in the table's order.
std::vector<SettingWrite> MasterViewController::panelWrites(bool advanced) const {
    std::vector<SettingWrite> writes;
    for (const SettingInfo& setting : settingTable()) {
        if (setting.advanced != advanced) continue;
        if (const auto value = valueInFields(*m_view, setting.id))
            writes.push_back({setting.id, *value});
    }
    return writes;
}

bool MasterViewController::updateSettings(
    const std::vector<SettingWrite>& writes,
    std::function<void(const std::vector<SaveResult>&)> then) {
    const std::shared_ptr<DeviceManager> mngr = m_shared->currentManager();
    if (!mngr || m_displayedState != Connected || writes.empty() || isDeviceJobRunning())
        return false;
    selectNoMonitoring();
    const std::uint64_t connection = m_connection;
    return m_worker->run(
        savingActivity(writes.front().id),
        [mngr, writes, connection](const DeviceWorker::Progress& progress) {
            return saveSettings(*mngr, writes, connection, progress);
        },
        [this, then = std::move(then)](const std::vector<SaveResult>& results) {
            showUpdateResults(results);
            if (then) then(results);
        });
}

// A saved field shows the value as the device now holds it (an emptied field saved 0 and reads
// 0); the others keep what was typed, marked. An Update cut off by the loss of the device says
// so, and the line stays while the window waits for the device.
void MasterViewController::showUpdateResults(const std::vector<SaveResult>& results) {
    bool cutOff = m_awaitingReturn;
    for (const SaveResult& r : results) {
        if (r.outcome != SaveOutcome::NotSent)
            m_unsavedOnDevice = true;  // it may have reached the device
        if (r.outcome == SaveOutcome::Saved) {
            // A direction turned off saved 0 by its box: its field keeps the number for later.
            const QCheckBox* on = directionBoxOf(*m_view, r.write.id);
            if (on == nullptr || on->isChecked()) showInFields(*m_view, r.write);
            markField(r.write.id, FieldMark::None);
        } else if (r.outcome == SaveOutcome::NotConfirmed) {
            markField(r.write.id, FieldMark::NotConfirmed,
                      QStringLiteral(
                          "Not confirmed by the device: %1 was sent, no matching echo came back")
                          .arg(settingValueText(r.write)));
        } else {
            cutOff = true;
            markField(r.write.id, FieldMark::NotSent,
                      QStringLiteral("Not sent: the device was lost before this setting went "
                                     "out; %1 is only typed here")
                          .arg(settingValueText(r.write)));
        }
    }
    const QString line = updateResultText(results);
    m_cutOffUpdate = cutOff ? line : QString();
    showStatusLine(cutOff ? QStringLiteral("Connection lost during the Update. %1").arg(line)
                          : line);
    Q_EMIT updateFinished(results);
}

// A marked field shows it (frame, tooltip, accessible description) until its next confirmed
// save or settings read. The wait time's two fields carry one mark.
void MasterViewController::markField(SettingId id, FieldMark mark, const QString& why) {
    if (!m_view) return;
    const QString frame =
        mark == FieldMark::NotConfirmed ? QStringLiteral("QLineEdit { border: 2px solid #b3261e; }")
        : mark == FieldMark::NotSent ? QStringLiteral("QLineEdit { border: 2px dashed #8a5a00; }")
                                     : QString();
    for (QLineEdit* f : fieldsOf(*m_view, id)) {
        if (!f->property(PLAIN_TOOLTIP).isValid()) f->setProperty(PLAIN_TOOLTIP, f->toolTip());
        const QString plain = f->property(PLAIN_TOOLTIP).toString();
        f->setProperty(UNCONFIRMED, mark == FieldMark::NotConfirmed);
        f->setProperty(NOT_SENT, mark == FieldMark::NotSent);
        f->setStyleSheet(frame);
        f->setToolTip(mark == FieldMark::None ? plain : why);
        f->setAccessibleDescription(mark == FieldMark::None ? QString() : why);
    }
}

void MasterViewController::clearFieldMarks() {
    for (const SettingInfo& setting : settingTable()) markField(setting.id, FieldMark::None);
}

// Save & Exit: the device saves and leaves configuration mode, and this connection ends. Said as
// sent only when the write went out; otherwise the connection stays and the user is told.
void MasterViewController::saveAndExit(std::function<void(bool sent)> then) {
    const std::shared_ptr<DeviceManager> mngr = m_shared->currentManager();
    if (!mngr || m_displayedState != Connected || isDeviceJobRunning()) {
        showStatusLine(mngr && m_displayedState == Connected
                           ? QStringLiteral("Could not send Save & Exit: the device is busy")
                           : QStringLiteral("Could not send Save & Exit: no device is connected; "
                                            "your changes are not saved on the device"));
        if (then) then(false);
        return;
    }
    selectNoMonitoring();
    m_worker->run(
        QStringLiteral("Sending Save & Exit…"),
        [mngr, connection = m_connection] { return mngr->saveAndExit(connection); },
        [this, mngr, then = std::move(then)](bool sent) {
            if (sent) {
                leaveAwaitingReturn(false);  // the device leaves on purpose: nothing to await
                m_unsavedOnDevice = false;
                showStatusLine(QStringLiteral("Save & Exit sent"));
                m_shared->m_running = false;
                // Ended before it is stopped: its Disconnected is then that of a manager just
                // ended, never a search that gave up (whose report would replace this line).
                if (m_shared->currentManager() == mngr) endDeviceManager();
                mngr->stop();
            } else {
                showStatusLine(
                    QStringLiteral("Could not send Save & Exit: the device is gone; your changes "
                                   "are not saved on the device"));
            }
            if (then) then(sent);
        });
}

void MasterViewController::onClockWiseButtonClicked() {
    m_ui->clockWiseBasicTextField->setEnabled(m_ui->clockWiseButton->isChecked());
}

void MasterViewController::onCounterClockWiseButtonClicked() {
    m_ui->counterClockWiseBasicTextField->setEnabled(m_ui->counterClockWiseButton->isChecked());
}

bool MasterViewController::isAccessCodeCheckRunning() const {
    return m_accessCodeWorker && m_accessCodeWorker->isBusy();
}

// Unlock is off while a code is being checked and for a while after a wrong one; a click or
// Return meanwhile does nothing and is not kept for later.
void MasterViewController::applyUnlockState() {
    if (!m_ui) return;
    m_ui->submitAdvancedButton->setEnabled(!isAccessCodeCheckRunning() &&
                                           !m_wrongCodePause.isActive());
}

namespace {

// The typed code, wiped from memory when the last copy of the job that checks it goes.
struct TypedCode {
    std::string text;
    explicit TypedCode(std::string typed) : text(std::move(typed)) {}
    ~TypedCode() { sodium_memzero(text.data(), text.size()); }
    TypedCode(const TypedCode&) = delete;
    TypedCode& operator=(const TypedCode&) = delete;
};

}  // namespace

// The code is checked against its stored hash off the main thread (the hash takes about a
// quarter of a second on purpose); with no code configured the gate stays closed.
void MasterViewController::onSubmitAdvancedButtonPressed() {
    Ui::MasterView& ui = *m_ui;
    if (m_enteredPassword || isAccessCodeCheckRunning() || m_wrongCodePause.isActive()) return;
    ui.errorAdvancedLabel->hide();
    auto typed =
        std::make_shared<const TypedCode>(ui.passwordAdvancedTextField->text().toStdString());
    ui.passwordAdvancedTextField->setText(QString());
    m_accessCodeWorker->run(
        QString(), [typed] { return checkAccessCode(typed->text); },
        [this](AccessCodeCheck check) { showAccessCodeResult(check); });
    applyUnlockState();
}

void MasterViewController::showAccessCodeResult(AccessCodeCheck check) {
    Ui::MasterView& ui = *m_ui;
    if (check == AccessCodeCheck::Right) {
        m_enteredPassword = true;
        ui.advancedPasswordView->hide();
        ui.advancedView->show();
        // The keyboard goes on where the panel opened.
        if (ui.motorTorqueTextField->isEnabled())
            ui.motorTorqueTextField->setFocus(Qt::OtherFocusReason);
    } else {
        ui.errorAdvancedLabel->setText(QStringLiteral("Wrong Password"));
        ui.errorAdvancedLabel->show();
        m_wrongCodePause.start();
        // The next try is typed where the last one was (the button is off for now).
        QWidget* focus = QApplication::focusWidget();
        if (focus == nullptr || ui.advancedPasswordView->isAncestorOf(focus))
            ui.passwordAdvancedTextField->setFocus(Qt::OtherFocusReason);
    }
    applyUnlockState();
}

}  // namespace vornix
