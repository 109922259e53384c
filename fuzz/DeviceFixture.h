// A device manager whose scan finds no port, for the fuzz targets that feed frames straight
// into the device model and the exchange; plus the reference reading of monitor frames.
// Created once per fuzz process on the fuzzing thread; the scan thread ends on its own.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

#include "FuzzInput.h"
#include "device/DeviceManager.h"
#include "link/Globals.h"
#include "support/EventCenter.h"
#include "support/Logger.h"

namespace vornix::fuzz {

// What one monitor frame should produce: an event name and value, the non-numeric message, or
// nothing at all.
struct MonitorOutcome {
    const char* event = nullptr;
    std::uint16_t value = 0;
    bool nonNumeric = false;
};

inline bool isAscii(const std::string& text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) > 127) return false;
    }
    return true;
}

// The two monitor frames: the word that marks the frame at its start, the text taken out of the
// whole frame (with every LF CR after it) to leave the number, and the event it gives.
struct MonitorKind {
    const char* marker;
    const char* removed;
    const char* event;
};
inline constexpr MonitorKind MONITOR_KINDS[] = {
    {"IMEAS", "IMEAS: ", MonitorMotorEvent},
    {"MX", "MX:", MonitorMotorDoneEvent},
};

inline const MonitorKind* monitorKindOf(const std::string& text) {
    for (const MonitorKind& kind : MONITOR_KINDS) {
        if (text.rfind(kind.marker, 0) == 0) return &kind;
    }
    return nullptr;
}

inline bool isMonitorText(const std::string& text) { return monitorKindOf(text) != nullptr; }

inline MonitorOutcome referenceMonitor(const std::string& text) {
    MonitorOutcome outcome;
    const MonitorKind* kind = monitorKindOf(text);
    if (kind == nullptr) return outcome;
    const std::string number = removeAll(removeAll(text, kind->removed), "\n\r");
    // A number outside 0..65535 gives neither an event nor the non-numeric line.
    std::uint16_t wrapped = 0;
    if (referenceReplyValue(number, outcome.value)) {
        outcome.event = kind->event;
    } else if (!referenceNumeric(number, wrapped)) {
        outcome.nonNumeric = true;
    }
    return outcome;
}

// Counts the monitor events and log lines that one input produced.
class DeviceFixture {
public:
    DeviceFixture() {
        Logger::getInstance().setOutput([this](const std::string& line) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(line);
        });
        for (const char* name : {MonitorMotorEvent, MonitorMotorDoneEvent}) {
            m_observations.push_back(
                EventCenter::defaultCenter().addObserver(this, name, [this](const Event& e) {
                    std::lock_guard lock(m_mutex);
                    m_events.push_back({e.name, e.payload.intValue("value")});
                }));
        }
        // The scan over no ports ends by itself after its two passes (their pauses shortened
        // here); wait for its end so that its state changes do not mix with the inputs.
        m_device = DeviceManager::create(std::vector<std::string>{}, Timing{}.scaled(0.01));
        if (!m_device->waitUntilStopped(std::chrono::seconds(20)) ||
            m_device->getConnectionState() != Disconnected)
            fail("scan over no ports did not end");
        reset();
    }
    ~DeviceFixture() {
        m_observations.clear();
        m_device->stop();
        Logger::getInstance().setOutput({});
    }
    DeviceFixture(const DeviceFixture&) = delete;
    DeviceFixture& operator=(const DeviceFixture&) = delete;

    DeviceManager& device() { return *m_device; }

    void reset() {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
        m_events.clear();
    }
    std::size_t linesContaining(const std::string& text) {
        std::lock_guard lock(m_mutex);
        std::size_t n = 0;
        for (const auto& line : m_lines)
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }
    // Lines whose message (after "<level>: <timestamp> : ") begins with `prefix`; a frame's own
    // text inside a message cannot be mistaken for another line this way.
    std::size_t messagesStartingWith(const std::string& prefix) {
        std::lock_guard lock(m_mutex);
        std::size_t n = 0;
        for (const auto& line : m_lines) {
            const std::size_t at = line.find(" : ");
            if (at != std::string::npos && line.compare(at + 3, prefix.size(), prefix) == 0) ++n;
        }
        return n;
    }
    std::vector<std::pair<std::string, std::int64_t>> events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    std::shared_ptr<DeviceManager> m_device;
    std::mutex m_mutex;  // guards m_lines and m_events (the logger may be called on any thread)
    std::vector<std::string> m_lines;
    std::vector<std::pair<std::string, std::int64_t>> m_events;
    std::vector<ObserverToken> m_observations;
};

}  // namespace vornix::fuzz
