// Fixture pieces for the device-layer tests: a private port folder published through
// VORNIX_PORT_DIRS, the device stand-in in it, a recorder of the events the device model posts,
// and a connected DeviceManager with its keep-alive quiet. One test thread uses a fixture; the
// recorder's handlers run on the scan, read and calling threads.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/TestSupport.h"
#include "device/DeviceManager.h"
#include "link/Globals.h"
#include "link/SerialManager.h"
#include "sim/SimulatedDevice.h"
#include "support/EventCenter.h"

namespace vornix::test {

using Clock = std::chrono::steady_clock;

// Every event of the device model's catalogue, in arrival order, with its time and sender.
class EventRecorder {
public:
    struct Record {
        std::string name;
        EventPayload payload;
        const void* sender;
        Clock::time_point at;
    };

    EventRecorder() {
        for (const char* name :
             {ConnStateChangedEvent, ReadRevisionEvent, ReadVBattEvent, MonitorMotorEvent,
              MonitorMotorDoneEvent, MonitorIREvent, MonitorReedSensorEvent}) {
            m_observations.push_back(
                EventCenter::defaultCenter().addObserver(this, name, [this](const Event& event) {
                    std::lock_guard lock(m_mutex);
                    m_records.push_back({event.name, event.payload, event.sender, Clock::now()});
                }));
        }
    }
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    std::vector<Record> all(const std::string& name) const {
        std::lock_guard lock(m_mutex);
        std::vector<Record> out;
        for (const auto& r : m_records) {
            if (r.name == name) out.push_back(r);
        }
        return out;
    }
    std::size_t count(const std::string& name) const { return all(name).size(); }
    // The announced connection states, in order.
    std::vector<ConnectionState> states() const {
        std::vector<ConnectionState> out;
        for (const auto& r : all(ConnStateChangedEvent)) {
            out.push_back(static_cast<ConnectionState>(r.payload.intValue("state")));
        }
        return out;
    }
    // When `state` was first announced (after `from`, if given).
    std::optional<Clock::time_point> stateAt(ConnectionState state,
                                             Clock::time_point from = {}) const {
        for (const auto& r : all(ConnStateChangedEvent)) {
            if (r.payload.intValue("state") == state && r.at >= from) return r.at;
        }
        return std::nullopt;
    }
    bool waitState(ConnectionState state, std::chrono::milliseconds timeout = 15s,
                   Clock::time_point from = {}) const {
        return waitFor([&] { return stateAt(state, from).has_value(); }, timeout);
    }
    // When the event `name` first came at or after `from`.
    std::optional<Clock::time_point> firstAt(const std::string& name,
                                             Clock::time_point from) const {
        for (const auto& r : all(name)) {
            if (r.at >= from) return r.at;
        }
        return std::nullopt;
    }
    // Waits for a Connected announced at or after `from` and the battery read that follows it.
    bool waitSettledConnection(std::chrono::milliseconds timeout = 15s,
                               Clock::time_point from = {}) const {
        return waitFor(
            [&] {
                const auto connected = stateAt(Connected, from);
                return connected && firstAt(ReadVBattEvent, *connected).has_value();
            },
            timeout);
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_records.clear();
    }

private:
    mutable std::mutex m_mutex;  // guards m_records (handlers run on several threads)
    std::vector<Record> m_records;
    std::vector<ObserverToken> m_observations;  // last: the handlers go before what they fill
};

inline double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The descriptors of this process that are open on `path` (resolved), from /proc/self/fd.
inline int openDescriptorsOn(const std::string& path) {
    std::error_code ec;
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkError;
        const auto target = std::filesystem::read_symlink(entry.path(), linkError);
        if (!linkError && target.string() == path) ++count;
    }
    return count;
}

// A private port folder, the stand-in published in it, events and log lines recorded.
class DeviceTest : public ::testing::Test {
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
        options.dir = m_dir.path();
        return options;
    }

    // Starts the scan and waits for Connected and the battery read that follows it at once;
    // then turns the keep-alive off so that the test's own requests are the only traffic.
    void connect(bool quietKeepAlive = true) {
        m_simOwnDescriptors = openDescriptorsOn(m_sim->slavePath());
        m_device = DeviceManager::create();
        ASSERT_TRUE(m_events.waitSettledConnection())
            << "the stand-in was not found, or no battery read followed its identification";
        // The next battery read follows only after a 3 s pause: switched off now, it is never
        // begun.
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

    TempDir m_dir;
    LogCapture m_log;
    EventRecorder m_events;
    std::unique_ptr<sim::SimulatedDevice> m_sim =
        std::make_unique<sim::SimulatedDevice>(simOptions());
    std::shared_ptr<DeviceManager> m_device;
    // Descriptors on the stand-in's slave before the tool opened it (the stand-in keeps one).
    int m_simOwnDescriptors = 0;
};

}  // namespace vornix::test
