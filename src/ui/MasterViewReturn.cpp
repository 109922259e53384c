// The window after the loss of a connected device: it keeps searching until the device is back
// ("Device lost — waiting for it to come back…", the connect button reads Stop). The core's own
// search ends after two passes; then the window waits on the port folders (DeviceReturnWaiter)
// and starts a new search, as Open does, when a candidate port is there. A device that answers
// is identified and its settings read on the path of a first connect; a firmware revision other
// than the lost device's is said with that read. Main thread only.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "device/DeviceManager.h"
#include "ui/DeviceReturnWaiter.h"
#include "ui/DisplayFormat.h"
#include "ui/MasterViewController.h"
#include "ui_MasterView.h"

namespace vornix {

void MasterViewController::beginAwaitingReturn() {
    if (m_awaitingReturn) return;
    m_awaitingReturn = true;
    m_revisionBeforeLoss = m_shownRevision;
    m_returnNote.clear();
    // Watching starts now, while the core still searches, so that no entry made meanwhile is
    // missed once the window waits by itself.
    m_returnWaiter->watch();
}

void MasterViewController::showAwaitingReturn() {
    Ui::MasterView& ui = *m_ui;
    m_connection = 0;
    toggleInterface(false);  // all but the connect button, which reads Stop
    ui.statusLabel->setText(QString::fromUtf8(DEVICE_LOST_TEXT));
    // The whole sentence, not cut by the bar's other values (the window widens if it must).
    ui.statusLabel->setMinimumWidth(ui.statusLabel->sizeHint().width());
    showDeviceValuesAsLastRead();
    ui.connectButton->setText(QStringLiteral("St&op"));  // Alt+O, the connect button's key
    ui.connectButton->setEnabled(true);
    // The status needs the room: the words and the Stop button say that the search goes on.
    stopAnimation(ui.scanProgress);
    ui.scanProgress->hide();
    // The last action's line ("Settings read from the device") would now mislead; an Update
    // the loss cut off still says what became of each setting.
    showStatusLine(
        m_cutOffUpdate.isEmpty()
            ? QStringLiteral("Connection lost. The values shown are those read before.")
            : QStringLiteral("Connection lost during the Update. %1").arg(m_cutOffUpdate));
}

// A candidate port is there while the window waits by itself: search as Open does.
void MasterViewController::onDeviceMayBeBack() {
    if (!m_awaitingReturn || m_shared->currentManager()) return;
    createDeviceManager();
}

// Stop: the wait ends and the window is disconnected, as it was before it waited.
void MasterViewController::stopAwaitingReturn() {
    leaveAwaitingReturn(false);
    const std::shared_ptr<DeviceManager> mngr = m_shared->currentManager();
    if (!mngr) {
        updateDisplay(Disconnected);
        return;
    }
    // A search under way: its Disconnecting and Disconnected follow, as after Save & Exit.
    m_shared->m_running = false;
    mngr->stop();
    endDeviceManager();
}

void MasterViewController::leaveAwaitingReturn(bool deviceBack) {
    m_awaitingReturn = false;
    m_cutOffUpdate.clear();
    m_returnWaiter->end();
    m_returnNote.clear();
    if (deviceBack && m_shownRevision == m_revisionBeforeLoss) {
        m_returnNote = QStringLiteral("Device back.");
    } else if (deviceBack) {
        const QString change = QStringLiteral("Firmware revision changed: %1 → %2")
                                   .arg(m_revisionBeforeLoss, m_shownRevision);
        m_returnNote = QStringLiteral("Device back. %1.").arg(change);
        // Kept in sight for this connection: perhaps another unit was plugged in.
        ValueLabel* label = m_ui->revisionLabel;
        label->setText(
            QStringLiteral("%1 (was %2)").arg(revisionText(m_shownRevision), m_revisionBeforeLoss));
        label->setToolTip(change + QStringLiteral(" while the device was away"));
        label->setAccessibleDescription(label->toolTip());
    }
    m_revisionBeforeLoss.clear();
}

void MasterViewController::clearRevisionChange() {
    m_ui->revisionLabel->setToolTip(QString());
    m_ui->revisionLabel->setAccessibleDescription(QString());
}

QString MasterViewController::withReturnNote(const QString& text) {
    const QString note = std::exchange(m_returnNote, QString());
    return note.isEmpty() ? text : note + QLatin1Char(' ') + text;
}

}  // namespace vornix
