// The basic and the advanced settings panels and the access-code gate of the advanced one.
// Everything here runs on the main thread, and the device exchanges block it (a refresh for up
// to 6 s, an update for up to 3 s).
#include "device/DeviceManager.h"
#include "support/AccessCode.h"
#include "ui/DisplayFormat.h"
#include "ui/MasterViewController.h"
#include "ui_MasterView.h"

#include <sodium.h>

#include <string>

namespace vornix {

void MasterViewController::onRefreshBasicButtonPressed() {
    toggleInterface(false);
    selectNoMonitoring();
    if (const std::shared_ptr<DeviceManager> mngr = m_shared->currentManager())
        refreshSettings(mngr->readSettings());
    toggleInterface(true);
}

void MasterViewController::onRefreshAdvancedButtonPressed() {
    onRefreshBasicButtonPressed();
}

// QLineEdit has no text pending commit (the text is always what was typed), so the commit
// step of the update buttons has nothing to do here.
void MasterViewController::onUpdateBasicButtonPressed() {
    Ui::MasterView& ui = *m_ui;
    toggleInterface(false);
    selectNoMonitoring();
    if (const std::shared_ptr<DeviceManager> mngr = m_shared->currentManager()) {
        mngr->savePositiveRotation(ui.clockWiseButton->isChecked() ? fieldNumberOf(ui.clockWiseBasicTextField->text()) : 0);
        mngr->saveNegativeRotation(
            ui.counterClockWiseButton->isChecked() ? fieldNumberOf(ui.counterClockWiseBasicTextField->text()) : 0);
        mngr->saveCycleTimeout(
            waitTimeMinutes(ui.waitTimeHoursBasicTextField->text(), ui.waitTimeMinutesBasicTextField->text()));
    }
    toggleInterface(true);
}

void MasterViewController::onUpdateAdvancedButtonPressed() {
    Ui::MasterView& ui = *m_ui;
    toggleInterface(false);
    selectNoMonitoring();
    if (const std::shared_ptr<DeviceManager> mngr = m_shared->currentManager()) {
        mngr->saveMotorSpeed(fieldNumberOf(ui.motorTorqueTextField->text()));
        mngr->saveCurrentLimit(fieldNumberOf(ui.motorProtectionTextField->text()));
        mngr->saveIR(fieldNumberOf(ui.detectionThresholdTextField->text()));
    }
    toggleInterface(true);
}

void MasterViewController::onClockWiseButtonClicked() {
    m_ui->clockWiseBasicTextField->setEnabled(m_ui->clockWiseButton->isChecked());
}

void MasterViewController::onCounterClockWiseButtonClicked() {
    m_ui->counterClockWiseBasicTextField->setEnabled(m_ui->counterClockWiseButton->isChecked());
}

// The code is checked against its stored hash; with no code configured the gate stays closed.
void MasterViewController::onSubmitAdvancedButtonPressed() {
    Ui::MasterView& ui = *m_ui;
    ui.errorAdvancedLabel->hide();
    std::string typed = ui.passwordAdvancedTextField->text().toStdString();
    const AccessCodeCheck check = checkAccessCode(typed);
    sodium_memzero(typed.data(), typed.size());
    if (check == AccessCodeCheck::Right) {
        m_enteredPassword = true;
        ui.advancedPasswordView->hide();
        ui.advancedView->show();
    } else {
        ui.errorAdvancedLabel->setText(QStringLiteral("Wrong Password"));
        ui.errorAdvancedLabel->show();
    }
    ui.passwordAdvancedTextField->setText(QString());
}

}  // namespace vornix
