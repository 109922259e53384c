#include "support/DeferredRelease.h"

#include <utility>

#include "support/EventCenter.h"
#include "support/Logger.h"

namespace vornix {

DeferredRelease::DeferredRelease() {
    // Made before this object, the log and the event center are destroyed after it: a release
    // at exit may still log and post.
    Logger::getInstance();
    EventCenter::defaultCenter();
}

DeferredRelease& DeferredRelease::instance() {
    static DeferredRelease releases;
    return releases;
}

DeferredRelease::~DeferredRelease() {
    // The jobs queued so far still run: the thread ends once the queue is empty.
    m_thread.request_stop();
}

void DeferredRelease::post(std::function<void()> release) {
    DeferredRelease& self = instance();
    {
        std::lock_guard lock(self.m_mutex);
        self.m_jobs.push_back(std::move(release));
        if (!self.m_thread.joinable()) {
            self.m_thread = std::jthread([&self](const std::stop_token& stop) { self.run(stop); });
        }
    }
    self.m_changed.notify_one();
}

void DeferredRelease::run(const std::stop_token& stop) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, stop, [this] { return !m_jobs.empty(); });
        if (m_jobs.empty()) return;  // stopped, and nothing is left to release
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job();
        job = nullptr;  // what it held goes here, outside the lock
        lock.lock();
    }
}

}  // namespace vornix
