// The connected stand-in: a device stand-in published in a private folder, the events of the
// device model recorded, and a device manager that scans only the stand-in's port, at the tests'
// pace (tests/common/TestTiming.h) unless a test sets another timing first. Used on the test's
// thread. DeviceTest (tests/common/DeviceTest.h) makes it a GoogleTest fixture.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/EventRecorder.h"
#include "common/TestSupport.h"
#include "common/TestTiming.h"
#include "device/DeviceManager.h"
#include "link/Globals.h"
#include "sim/SimulatedDevice.h"

namespace vornix::test {

class StandInConnection {
public:
    explicit StandInConnection(sim::Options options = {})
        : m_sim(std::make_unique<sim::SimulatedDevice>(simOptions(std::move(options)))) {}
    ~StandInConnection() { disconnect(); }
    StandInConnection(const StandInConnection&) = delete;
    StandInConnection& operator=(const StandInConnection&) = delete;

    sim::SimulatedDevice& sim() { return *m_sim; }
    DeviceManager& device() { return *m_device; }
    EventRecorder& events() { return m_events; }
    // The timing of the device managers made from now on.
    Timing& timing() { return m_timing; }

    // The options with the private folder filled in, for a stand-in made anew.
    sim::Options simOptions(sim::Options options = {}) const {
        options.dir = m_dir.path();
        return options;
    }

    // Creates the device manager for the stand-in's port (its scan starts at once).
    void start() {
        m_device = DeviceManager::create(std::vector<std::string>{m_sim->portPath()}, m_timing);
        m_events.follow(m_device.get());
    }
    // Creates the device manager and waits until it announces Connected.
    bool connect(std::chrono::milliseconds timeout = 15s) {
        start();
        return waitForState(Connected, timeout);
    }
    // As connect(), and also waits for the battery read that follows Connected at once, so
    // that no request of the connect is still in flight when the test changes the device.
    bool connectSettled(std::chrono::milliseconds timeout = 15s) {
        start();
        return m_events.waitSettledConnection(timeout);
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

protected:
    TempDir m_dir;  // before m_sim: the link lives in it
    Timing m_timing = testTiming();
    EventRecorder m_events;
    std::unique_ptr<sim::SimulatedDevice> m_sim;
    std::shared_ptr<DeviceManager> m_device;
};

}  // namespace vornix::test
