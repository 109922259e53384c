// The connected stand-in as a GoogleTest fixture for the device layer: the tool finds the
// stand-in the way it finds a device, by scanning the private folder named in VORNIX_PORT_DIRS;
// the log is captured, and connect() leaves the keep-alive quiet so that the test's own
// requests are the only traffic.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/EventRecorder.h"
#include "common/ProcessUsage.h"
#include "common/StandIn.h"
#include "common/TestSupport.h"
#include "device/DeviceManager.h"
#include "link/SerialManager.h"

namespace vornix::test {

class DeviceTest : public ::testing::Test, protected StandInConnection {
protected:
    DeviceTest() { ::setenv("VORNIX_PORT_DIRS", m_dir.path().c_str(), 1); }

    ~DeviceTest() override {
        if (m_device) {
            m_device->stop();
            EXPECT_TRUE(m_device->waitUntilStopped(10s)) << "the scan thread did not end";
            m_device.reset();
        }
        ::unsetenv("VORNIX_PORT_DIRS");
    }

    sim::Options simOptions(const std::string& name = "sim") const {
        sim::Options options;
        options.name = name;
        return StandInConnection::simOptions(std::move(options));
    }

    // Starts the scan and waits for Connected and the battery read that follows it at once;
    // then turns the keep-alive off so that the test's own requests are the only traffic.
    void connect(bool quietKeepAlive = true) {
        m_simOwnDescriptors = openDescriptorsOn(m_sim->slavePath());
        m_device = DeviceManager::create(std::nullopt, m_timing);
        ASSERT_TRUE(m_events.waitSettledConnection())
            << "the stand-in was not found, or no battery read followed its identification";
        // The next battery read follows only after the keep-alive period: switched off now, it
        // is never begun.
        if (quietKeepAlive) m_device->enableKeepaliveCheck(false);
        m_sim->clearReceived();
        m_log.clear();
    }

    // The request frames the stand-in received, as bytes.
    std::vector<std::string> requests() const {
        std::vector<std::string> out;
        for (const auto& frame : m_sim->received()) out.push_back(frame.bytes);
        return out;
    }

    LogCapture m_log;
    // Descriptors on the stand-in's slave before the tool opened it (the stand-in keeps one).
    int m_simOwnDescriptors = 0;
};

}  // namespace vornix::test
