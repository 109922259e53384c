/*
 * Joins a folder notifier and a single-shot timer into one wake-up, onWake(), which either arms
 * the wait again or disarms it and emits lookAgain. Nothing is armed after that signal, so its
 * receiver has to call waitForNextLook() for the wait to go on.
 */
#include "ui/DeviceReturnWaiter.h"

#include <QSocketNotifier>

#include "link/DeviceReturnWatch.h"
#include "link/ProcessTiming.h"
#include "support/Logger.h"

namespace vornix {

DeviceReturnWaiter::DeviceReturnWaiter(QObject* parent) : QObject(parent) {
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &DeviceReturnWaiter::onWake);
}

DeviceReturnWaiter::~DeviceReturnWaiter() { end(); }

void DeviceReturnWaiter::watch() {
    if (m_watch) return;
    m_watch = std::make_unique<DeviceReturnWatch>(m_candidates, processTiming());
    if (m_watch->fd() >= 0) {
        m_folderChanged = std::make_unique<QSocketNotifier>(m_watch->fd(), QSocketNotifier::Read);
        // A new notifier starts enabled; it stays off until waitForNextLook() arms it.
        m_folderChanged->setEnabled(false);
        connect(m_folderChanged.get(), &QSocketNotifier::activated, this,
                &DeviceReturnWaiter::onWake);
    }
}

void DeviceReturnWaiter::waitForNextLook() {
    watch();
    const bool present = m_watch->anyCandidatePresent();
    const auto after = m_watch->nextLookAfter(present);
    Logger::getInstance().logDebug("DeviceReturnWaiter: %s",
                                   present ? "a candidate port is there; looking again soon"
                                           : "waiting for a port of the device to appear");
    if (m_folderChanged) m_folderChanged->setEnabled(true);
    // Without an interval no timed look is due, so a timer still running from an earlier look is
    // stopped.
    if (after)
        m_retry.start(*after);
    else
        m_retry.stop();
}

void DeviceReturnWaiter::pause() {
    m_retry.stop();
    if (m_folderChanged) m_folderChanged->setEnabled(false);
}

void DeviceReturnWaiter::end() {
    m_retry.stop();
    m_folderChanged.reset();  // before the descriptor it watches is closed
    m_watch.reset();
}

bool DeviceReturnWaiter::isWaiting() const {
    return m_retry.isActive() || (m_folderChanged && m_folderChanged->isEnabled());
}

// A folder changed or the retry is due: search when a candidate is there, else wait on.
void DeviceReturnWaiter::onWake() {
    if (!m_watch) return;
    // Taken before the candidates are checked, so that a change made after the check stays pending
    // for the next wait.
    m_watch->takeChanges();
    if (!m_watch->anyCandidatePresent()) {
        waitForNextLook();
        return;
    }
    // Disarmed before the signal: a directly connected slot may call waitForNextLook(), and a
    // later pause() would undo it.
    pause();
    Logger::getInstance().logDebug("DeviceReturnWaiter: searching for the device again");
    Q_EMIT lookAgain();
}

}  // namespace vornix
