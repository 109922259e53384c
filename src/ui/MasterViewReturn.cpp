// The window after the loss of a connected device (the state AwaitingReturn): it keeps
// searching until the device is back ("Device lost — waiting for it to come back…", the connect
// button reads Stop). The core's own search ends after two passes; then the window waits on the
// port folders (DeviceReturnWaiter) and starts a new search, as Open does, when a candidate port
// is there. A device that answers is identified and its settings read on the path of a first
// connect; a firmware revision other than the lost device's is said with that read. Main
// thread only.
#include "device/DeviceManager.h"
#include "ui/DeviceReturnWaiter.h"
#include "ui/MasterViewController.h"

namespace vornix {

// Entered from a connected state when the scan reports Scanning; shown again at each report
// while the window waits.
void MasterViewController::showLost(WindowState from, WindowEvent event) {
    if (from != WindowState::AwaitingReturn) beginAwaitingReturn();
    showAwaitingReturn();
    if (event == WindowEvent::ScanEnded) {
        // The core's search ended (two passes): the window waits for a port of its own.
        m_scanReport.reset();
        m_returnWaiter->waitForNextLook();
    }
}

void MasterViewController::beginAwaitingReturn() {
    m_revisionBeforeLoss = m_connectionPanel->revision();
    m_returnNote.clear();
    // Watching starts now, while the core still searches, so that no entry made meanwhile is
    // missed once the window waits by itself.
    m_returnWaiter->watch();
}

void MasterViewController::showAwaitingReturn() {
    m_connection = 0;
    toggleInterface(false);  // all but the connect button, which reads Stop
    m_connectionPanel->showAwaitingReturn();
    // The last action's line ("Settings read from the device") would now mislead; an Update
    // the loss cut off still says what became of each setting.
    showStatusLine(
        m_cutOffUpdate.isEmpty()
            ? QStringLiteral("Connection lost. The values shown are those read before.")
            : QStringLiteral("Connection lost during the Update. %1").arg(m_cutOffUpdate));
}

// A candidate port is there while the window waits by itself: search as Open does.
void MasterViewController::onDeviceMayBeBack() {
    if (m_state != WindowState::AwaitingReturn || m_shared->currentManager()) return;
    createDeviceManager();
    transition(WindowEvent::SearchBegun);
}

// Stop: the wait ends and the window is disconnected, as it was before it waited. A search
// under way is stopped; its last states are those of a manager just ended.
void MasterViewController::stopAwaitingReturn() {
    leaveAwaitingReturn(false);
    if (const std::shared_ptr<DeviceManager> mngr = m_shared->currentManager()) {
        m_shared->m_running = false;
        mngr->stop();
        endDeviceManager();
    }
    transition(WindowEvent::StopPressed);
    Q_EMIT stateShown(Disconnected);
}

void MasterViewController::leaveAwaitingReturn(bool deviceBack) {
    m_cutOffUpdate.clear();
    m_returnWaiter->end();
    m_returnNote.clear();
    const QString revision = m_connectionPanel->revision();
    if (deviceBack && revision == m_revisionBeforeLoss) {
        m_returnNote = QStringLiteral("Device back.");
    } else if (deviceBack) {
        const QString change = QStringLiteral("Firmware revision changed: %1 → %2")
                                   .arg(m_revisionBeforeLoss, revision);
        m_returnNote = QStringLiteral("Device back. %1.").arg(change);
        m_connectionPanel->showRevisionChange(m_revisionBeforeLoss, change);
    }
    m_revisionBeforeLoss.clear();
}

QString MasterViewController::withReturnNote(const QString& text) {
    const QString note = std::exchange(m_returnNote, QString());
    return note.isEmpty() ? text : note + QLatin1Char(' ') + text;
}

}  // namespace vornix
