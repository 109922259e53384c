// Records the events the device model posts, in arrival order, with their time and sender; can
// follow one device manager only. One test thread reads it; the handlers run on the scan, read
// and calling threads.
#pragma once

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/TestSupport.h"
#include "link/Globals.h"
#include "support/EventCenter.h"

namespace vornix::test {

using Clock = std::chrono::steady_clock;

inline double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

class EventRecorder {
public:
    struct Record {
        std::string name;
        EventPayload payload;
        const void* sender;
        Clock::time_point at;
    };

    EventRecorder() {
        for (const char* name : {ConnStateChangedEvent, ReadRevisionEvent, ReadVBattEvent,
                                 MonitorMotorEvent, MonitorMotorDoneEvent, MonitorIREvent,
                                 MonitorReedSensorEvent, MonitorUnreadableEvent}) {
            m_observations.push_back(
                EventCenter::defaultCenter().addObserver(this, name, [this](const Event& event) {
                    std::lock_guard lock(m_mutex);
                    if (m_sender != nullptr && event.sender != m_sender) return;
                    m_records.push_back({event.name, event.payload, event.sender, Clock::now()});
                }));
        }
    }
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    // From now on only the events posted by `sender` (nullptr: every sender's).
    void follow(const void* sender) {
        std::lock_guard lock(m_mutex);
        m_sender = sender;
    }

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
    // How often `state` was announced.
    std::size_t stateCount(ConnectionState state) const {
        const auto announced = states();
        return static_cast<std::size_t>(std::count(announced.begin(), announced.end(), state));
    }
    // When `state` was first announced (after `from`, if given).
    std::optional<Clock::time_point> stateAt(ConnectionState state,
                                             Clock::time_point from = {}) const {
        for (const auto& r : all(ConnStateChangedEvent)) {
            if (stateFromNumber(r.payload.intValue("state")) == state && r.at >= from) return r.at;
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
    mutable std::mutex m_mutex;  // guards m_records and m_sender (handlers run on many threads)
    const void* m_sender = nullptr;
    std::vector<Record> m_records;
    std::vector<ObserverToken> m_observations;  // last: the handlers go before what they fill
};

}  // namespace vornix::test
