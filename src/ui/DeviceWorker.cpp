/*
 * Hands one job at a time to a thread through a mutex-guarded State and brings its result back as
 * a queued call. start() fills the job slot and wakes threadWork(), which empties it, runs the job
 * and posts finishJob().
 */
#include "ui/DeviceWorker.h"

#include <QMetaObject>

#include "support/Backtrace.h"
#include "support/Logger.h"

namespace vornix {

DeviceWorker::DeviceWorker(QObject* parent) : QObject(parent) {
    m_state->receiver = this;
    m_thread = std::jthread(
        [state = m_state](const std::stop_token& stopping) { threadWork(stopping, state); });
}

DeviceWorker::~DeviceWorker() {
    {
        // Posting holds the same mutex, so a call is either queued before this, and discarded by
        // Qt with the receiver, or finds null here.
        std::lock_guard lock(m_state->mutex);
        m_state->receiver = nullptr;
        m_state->closing = true;
    }
    m_thread.request_stop();  // wakes the wait for a job
    m_thread.join();
}

bool DeviceWorker::start(const QString& activity, Job job) {
    if (m_busy) return false;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->closing) return false;
        m_state->job = std::move(job);
    }
    m_state->changed.notify_all();
    // The job may already have ended, but its finishJob() is queued for this thread, so it cannot
    // clear the flag before it is set here.
    m_busy = true;
    Q_EMIT busyChanged(true);
    setActivity(activity);
    return true;
}

void DeviceWorker::finishJob(const Finish& finish) {
    m_busy = false;
    setActivity(QString());
    Q_EMIT busyChanged(false);
    // After the busy state is over, so that the result's display may start the next job.
    if (finish) finish();
}

void DeviceWorker::setActivity(const QString& activity) {
    m_activity = activity;
    Q_EMIT activityChanged(activity);
}

void DeviceWorker::postLocked(State& state, std::function<void(DeviceWorker&)> call) {
    DeviceWorker* receiver = state.receiver;
    if (receiver == nullptr) return;
    QMetaObject::invokeMethod(
        receiver, [receiver, call = std::move(call)] { call(*receiver); }, Qt::QueuedConnection);
}

void DeviceWorker::threadWork(const std::stop_token& stopping,
                              const std::shared_ptr<State>& state) {
    const Progress progress = [weak = std::weak_ptr<State>(state)](const QString& activity) {
        const std::shared_ptr<State> s = weak.lock();
        if (!s) return;
        std::lock_guard lock(s->mutex);
        postLocked(*s, [activity](DeviceWorker& worker) { worker.setActivity(activity); });
    };
    std::unique_lock lock(state->mutex);
    while (true) {
        state->changed.wait(lock, stopping, [&] { return state->job != nullptr; });
        if (stopping.stop_requested()) break;  // a job not yet begun is dropped with the window
        Job job = std::move(state->job);
        // A moved-from std::function has an unspecified value; the wait's condition needs a real
        // null.
        state->job = nullptr;
        // The job runs unlocked because progress() takes this mutex, as do start() and the
        // destructor on the main thread.
        lock.unlock();
        // Stays empty when the job throws: finishJob() then ends the busy state but calls no
        // result handler.
        Finish finish;
        try {
            finish = job(progress);
        } catch (...) {
            Logger::getInstance().logError("DeviceWorker: %s", describeCurrentException().c_str());
        }
        job = nullptr;  // its captures (the DeviceManager) go here, not on the main thread
        lock.lock();
        postLocked(*state, [finish = std::move(finish)](DeviceWorker& worker) {
            worker.finishJob(finish);
        });
    }
}

}  // namespace vornix
