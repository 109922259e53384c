// Shared pieces of the stress tests: counting the process's descriptors and threads, a device
// manager connected to a stand-in through a fixed port, and a recorder of its state changes.
// Used on the test's main thread; the recorder is filled on the scan thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "common/TestSupport.h"
#include "device/DeviceManager.h"
#include "link/Globals.h"
#include "sim/SimulatedDevice.h"
#include "support/EventCenter.h"

namespace vornix::test {

// Sanitized builds run the long loops with fewer rounds; the plain build runs them all.
#ifdef VORNIX_STRESS_SANITIZED
inline constexpr int STRESS_SCALE_DIVISOR = 2;
#else
inline constexpr int STRESS_SCALE_DIVISOR = 1;
#endif

// VORNIX_STRESS_ECHO=1 shows the log transcript of a case (quiet by default: floods log a lot).
inline bool echoLog() { return std::getenv("VORNIX_STRESS_ECHO") != nullptr; }

inline std::size_t countEntries(const char* folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}
inline std::size_t openDescriptors() { return countEntries("/proc/self/fd"); }
inline std::size_t runningThreads() { return countEntries("/proc/self/task"); }

// Every state a device manager announces, in order.
class StateRecorder {
public:
    StateRecorder() {
        m_observation = EventCenter::defaultCenter().addObserver(
            this, ConnStateChangedEvent, [this](const Event& e) {
                std::lock_guard lock(m_mutex);
                if (m_sender == nullptr || e.sender == m_sender) {
                    m_states.push_back(static_cast<ConnectionState>(e.payload.intValue("state")));
                }
            });
    }
    StateRecorder(const StateRecorder&) = delete;
    StateRecorder& operator=(const StateRecorder&) = delete;

    void follow(const void* sender) {
        std::lock_guard lock(m_mutex);
        m_sender = sender;
    }
    std::vector<ConnectionState> states() const {
        std::lock_guard lock(m_mutex);
        return m_states;
    }
    std::size_t count(ConnectionState state) const {
        std::lock_guard lock(m_mutex);
        return static_cast<std::size_t>(std::count(m_states.begin(), m_states.end(), state));
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_states.clear();
    }

private:
    mutable std::mutex m_mutex;  // guards m_states and m_sender (scan thread posts)
    const void* m_sender = nullptr;
    std::vector<ConnectionState> m_states;
    ObserverToken m_observation;  // last: the handler goes before what it fills
};

// A stand-in published in a private folder and a device manager that scans only its port.
class StandInConnection {
public:
    explicit StandInConnection(sim::Options options = {}) : m_sim(withDir(std::move(options))) {}
    ~StandInConnection() { disconnect(); }
    StandInConnection(const StandInConnection&) = delete;
    StandInConnection& operator=(const StandInConnection&) = delete;

    sim::SimulatedDevice& sim() { return m_sim; }
    DeviceManager& device() { return *m_device; }
    StateRecorder& states() { return m_states; }

    // Creates the device manager (its scan starts at once).
    void start() {
        m_device = DeviceManager::create(std::vector<std::string>{m_sim.portPath()});
        m_states.follow(m_device.get());
    }
    // Creates the device manager and waits until it announces Connected.
    bool connect(std::chrono::milliseconds timeout = 15s) {
        start();
        return waitForState(Connected, timeout);
    }
    bool waitForState(ConnectionState state, std::chrono::milliseconds timeout = 15s) {
        return waitFor([&] { return m_device->getConnectionState() == state; }, timeout);
    }
    // Stops the device manager; true when its scan thread ended in time.
    bool disconnect(std::chrono::milliseconds timeout = 20s) {
        if (!m_device) return true;
        m_device->stop();
        const bool ended = m_device->waitUntilStopped(timeout);
        EXPECT_TRUE(ended) << "the scan thread did not end";
        EXPECT_EQ(m_device->getConnectionState(), Disconnected);
        m_device.reset();
        return ended;
    }

private:
    sim::Options withDir(sim::Options options) {
        options.dir = m_dir.path();
        return options;
    }

    TempDir m_dir;  // before m_sim: the link lives in it
    sim::SimulatedDevice m_sim;
    StateRecorder m_states;
    std::shared_ptr<DeviceManager> m_device;
};

}  // namespace vornix::test
