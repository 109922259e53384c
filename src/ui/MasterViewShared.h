// What MasterViewController shares with the threads that call into it: the current
// DeviceManager, the run flag, the readings on their way and the way back to the main thread.
// Event handlers (on the scan, read, worker and poller threads) hold it by shared_ptr, so it
// outlives the controller; the controller owns it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vornix {

class DeviceManager;
class MasterViewController;

struct MasterViewShared {
    // Which connection an event comes from, as far as the controller is concerned.
    enum class Source {
        Current,    // the DeviceManager the controller holds
        JustEnded,  // the one just ended while no newer one exists: the display still follows it
        Stale,      // any other: ignored
    };

    // Guards m_deviceMngr and m_lastEndedMngr: written on the main thread and the scan thread,
    // read by the event handlers.
    mutable std::mutex m_mngrMutex;
    std::shared_ptr<DeviceManager> m_deviceMngr;
    const void* m_lastEndedMngr = nullptr;  // identity only, never dereferenced

    // Held while a DeviceManager is created and stored: its scan thread may report its first
    // state before create() has returned.
    std::mutex m_createMutex;

    std::atomic<bool> m_running{false};

    // Readings on their way to the main thread, in the order they came (a pass end marked).
    // Only the first of a run queues a call; the main thread then takes what came meanwhile at
    // its own pace, so a stream costs it a few turns a second, not one per frame.
    struct PendingReading {
        bool passEnd;
        std::int32_t value;
    };
    std::mutex m_readingsMutex;  // guards m_readings and m_readingsArmed
    std::vector<PendingReading> m_readings;
    bool m_readingsArmed = false;  // a take is queued or waits for its pause

    // Guards m_controller: cleared first thing by the controller's destructor, so nothing is
    // queued for it afterwards (calls queued before are dropped by Qt with the object).
    std::mutex m_hopMutex;
    MasterViewController* m_controller = nullptr;

    std::shared_ptr<DeviceManager> currentManager() const {
        std::lock_guard lock(m_mngrMutex);
        return m_deviceMngr;
    }

    Source sourceOf(const void* sender) {
        if (const Source s = classify(sender); s != Source::Stale) return s;
        std::lock_guard creating(m_createMutex);  // a manager being created may be the sender
        return classify(sender);
    }

private:
    Source classify(const void* sender) const {
        std::lock_guard lock(m_mngrMutex);
        if (m_deviceMngr) return m_deviceMngr.get() == sender ? Source::Current : Source::Stale;
        return sender == m_lastEndedMngr ? Source::JustEnded : Source::Stale;
    }
};

}  // namespace vornix
