// The device jobs behind the settings panels, run on the DeviceWorker: reading the settings,
// an Update with its result line (the fields' marks are the settings panel's), and Save & Exit.
// Everything here runs on the main thread.
#include <QProgressBar>
#include <memory>
#include <utility>

#include "device/DeviceManager.h"
#include "link/SerialManager.h"
#include "ui/DeviceWorker.h"
#include "ui/MasterViewController.h"

namespace vornix {

bool MasterViewController::isDeviceJobRunning() const { return m_worker && m_worker->isBusy(); }

void MasterViewController::onDeviceJobBusyChanged(bool busy) {
    if (m_activityProgress) m_activityProgress->setVisible(busy);
    transition(busy ? WindowEvent::JobStarted : WindowEvent::JobEnded);
}

void MasterViewController::readSettingsFromDevice() { readSettings({}); }

bool MasterViewController::readSettings(std::function<void(bool read)> then) {
    const std::shared_ptr<DeviceManager> mngr = m_shared->currentManager();
    if (!mngr || isDeviceJobRunning()) return false;
    m_monitoring->selectNone();
    return m_worker->run(
        QStringLiteral("Reading settings…"),
        [mngr, connection = m_connection] { return mngr->readSettings(connection); },
        [this, then = std::move(then)](const std::optional<SettingsData>& settings) {
            refreshSettings(settings);
            if (settings) {
                m_settings->clearFieldMarks();
                showStatusLine(withReturnNote(QStringLiteral("Settings read from the device")));
            } else {
                showStatusLine(withReturnNote(QStringLiteral(
                    "Could not read the settings: the device did not answer in full")));
            }
            if (then) then(settings.has_value());
        });
}

void MasterViewController::onRefreshBasicButtonPressed() { readSettingsFromDevice(); }

void MasterViewController::onUpdateButtonPressed(bool advanced) {
    const std::vector<SettingWrite> writes = m_settings->writes(advanced);
    if (writes.empty()) {
        showStatusLine(QStringLiteral(
            "Nothing written: the settings were not read; type the values to write first"));
        return;
    }
    updateSettings(writes);
}

void MasterViewController::onSubmitAdvancedButtonPressed() { m_settings->submitAccessCode(); }

bool MasterViewController::updateSettings(
    const std::vector<SettingWrite>& writes,
    std::function<void(const std::vector<SaveResult>&)> then) {
    const std::shared_ptr<DeviceManager> mngr = m_shared->currentManager();
    if (!mngr || !isConnected(m_state) || writes.empty() || isDeviceJobRunning()) return false;
    m_monitoring->selectNone();
    const std::uint64_t connection = m_connection;
    return m_worker->run(
        savingActivity(writes.front().id),
        [mngr, writes, connection](const DeviceWorker::Progress& progress) {
            return saveSettings(*mngr, writes, connection, progress);
        },
        [this, mngr, connection, then = std::move(then)](const std::vector<SaveResult>& results) {
            // The loss may be announced only after this: a hang-up that cut off the last save
            // (every setting sent) has already ended the link or broken its port.
            const std::shared_ptr<SerialManager> link = mngr->getSerialManager();
            const std::uint64_t held = link->getIdentifiedConnection();
            const bool linkEnded =
                held == 0 || (connection != 0 && held != connection) || link->isPortBroken();
            showUpdateResults(results, linkEnded);
            if (then) then(results);
        });
}

// An Update cut off by the loss of the device says so, and the line stays while the window
// waits for the device.
void MasterViewController::showUpdateResults(const std::vector<SaveResult>& results,
                                             bool linkEnded) {
    bool cutOff = m_state == WindowState::AwaitingReturn;
    for (const SaveResult& r : results) {
        if (r.outcome != SaveOutcome::NotSent) m_unsavedOnDevice = true;  // it may have got there
        if (r.outcome == SaveOutcome::NotSent) cutOff = true;
        if (r.outcome == SaveOutcome::NotConfirmed && linkEnded) cutOff = true;
    }
    m_settings->markResults(results);
    const QString line = updateResultText(results);
    m_cutOffUpdate = cutOff ? line : QString();
    showStatusLine(cutOff ? QStringLiteral("Connection lost during the Update. %1").arg(line)
                          : line);
    Q_EMIT updateFinished(results);
}

// Save & Exit: the device saves and leaves configuration mode, and this connection ends. Said as
// sent only when the write went out; otherwise the connection stays and the user is told.
void MasterViewController::saveAndExit(std::function<void(bool sent)> then) {
    const std::shared_ptr<DeviceManager> mngr = m_shared->currentManager();
    const bool connected = mngr && isConnected(m_state);
    if (!connected || isDeviceJobRunning()) {
        showStatusLine(connected
                           ? QStringLiteral("Could not send Save & Exit: the device is busy")
                           : QStringLiteral("Could not send Save & Exit: no device is connected; "
                                            "your changes are not saved on the device"));
        if (then) then(false);
        return;
    }
    m_monitoring->selectNone();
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
                transition(WindowEvent::SaveAndExitSent);
            } else {
                showStatusLine(
                    QStringLiteral("Could not send Save & Exit: the device is gone; your changes "
                                   "are not saved on the device"));
            }
            if (then) then(sent);
        });
}

}  // namespace vornix
