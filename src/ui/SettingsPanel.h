// The basic and the advanced settings panels: their fields with the input rules (digits within
// each field's range, a refused keystroke said; the wait time within what the device keeps;
// Return runs the panel's Update), the fields' marks after an Update, and the access code's
// gate in front of the advanced panel (checked off the main thread, on a worker of its own;
// after a wrong code Unlock stays off a while). Refresh and Update only ask the controller,
// which runs the device jobs. The widgets are the view's, from its interface file.
// Main thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>
#include <vector>

#include "device/SettingsData.h"
#include "support/AccessCode.h"
#include "ui/SettingsUpdate.h"

class QLineEdit;
class QWidget;

namespace Ui {
class MasterView;
}  // namespace Ui

namespace vornix {

class DeviceWorker;

class SettingsPanel : public QObject {
    Q_OBJECT
public:
    // The longest wait time the device keeps, in minutes (1092 h 15 min).
    static constexpr int MAX_WAIT_TIME_MINUTES = 65535;
    // After a wrong access code, Unlock stays off this long: guessing costs time.
    static constexpr std::chrono::milliseconds WRONG_CODE_PAUSE{1000};

    SettingsPanel(Ui::MasterView& ui, QWidget& view, QObject* parent = nullptr);
    ~SettingsPanel() override;
    SettingsPanel(const SettingsPanel&) = delete;
    SettingsPanel& operator=(const SettingsPanel&) = delete;

    // Every input of both panels; a direction's field only while its box is ticked, the basic
    // Update only while the wait time fits.
    void setInputsEnabled(bool on);
    // The settings as read from the device, in their fields.
    void showSettings(const SettingsData& settings);
    // The basic or the advanced panel's settings as their fields show them, in the table's
    // order; a setting whose fields were never filled nor typed into is left out.
    std::vector<SettingWrite> writes(bool advanced) const;
    bool isWaitTimeValid() const;
    // A saved field shows the value the device now holds; the others keep what was typed,
    // marked (not confirmed by the device, or not sent at all).
    void markResults(const std::vector<SaveResult>& results);
    void clearFieldMarks();

    // Unlock: the typed code is checked (unless a check runs or Unlock is off after a wrong
    // one); the advanced panel opens when it is right.
    void submitAccessCode();
    bool isAdvancedUnlocked() const { return m_unlocked; }
    bool isAccessCodeCheckRunning() const;

Q_SIGNALS:
    void refreshPressed();
    void updatePressed(bool advanced);
    // A keystroke refused by a field's rule, and why.
    void inputRefused(const QString& why);

private:
    // How a field shows the outcome of its last save.
    enum class FieldMark { None, NotConfirmed, NotSent };
    void markField(SettingId id, FieldMark mark, const QString& why = QString());
    void installInputRules();
    void onFieldInputRejected(QLineEdit* field);
    void checkWaitTime();
    void showAccessCodeResult(AccessCodeCheck check);
    void applyUnlockState();

    Ui::MasterView& m_ui;
    QWidget& m_view;
    // Checks typed access codes apart from the device jobs: a check neither waits for nor
    // holds off the device's work.
    std::unique_ptr<DeviceWorker> m_accessCodeWorker;
    QTimer m_wrongCodePause;  // runs while Unlock is off after a wrong code
    bool m_unlocked = false;  // the access code has opened the advanced panel
};

}  // namespace vornix
