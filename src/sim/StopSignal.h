// The stop of the stand-in's device thread: a flag any thread may read without waiting, and
// pauses (a reply delay, a trickled byte) that end at once when the stop comes. Owned by
// SimulatedDevice; set by the thread that stops the device thread, read by the device thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vornix::sim {

class StopSignal {
public:
    // Before a device thread starts.
    void reset() {
        std::lock_guard lock(m_mutex);
        m_stopped = false;
    }
    // Set under the mutex, so that a pause between its test and its wait cannot miss it.
    void request() {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
    }
    bool requested() const { return m_stopped; }
    // Waits out `duration` unless the stop comes first; false when stopped.
    bool pause(std::chrono::milliseconds duration) const {
        std::unique_lock lock(m_mutex);
        return !m_changed.wait_for(lock, duration, [this] { return m_stopped.load(); });
    }

private:
    mutable std::mutex m_mutex;  // guards the change of m_stopped against a pause's wait
    mutable std::condition_variable m_changed;
    std::atomic<bool> m_stopped{false};
};

}  // namespace vornix::sim
