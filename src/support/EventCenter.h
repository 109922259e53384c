// Process-wide notification center: named events with one payload entry, delivered
// synchronously on the posting thread. Any thread may register, remove and post, also from
// inside a handler. Created once, never destroyed (a detached thread may still post at exit).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "support/FrameBuffer.h"

namespace vornix {

// The single key/value pair an event carries ("data" -> frame, "state" -> integer, ...).
struct EventPayload {
    using Value = std::variant<std::monostate, std::int64_t, std::string, FrameBuffer>;

    std::string key;
    Value value;

    EventPayload() = default;
    EventPayload(std::string k, std::int64_t v) : key(std::move(k)), value(v) {}
    EventPayload(std::string k, std::string v) : key(std::move(k)), value(std::move(v)) {}
    EventPayload(std::string k, FrameBuffer v) : key(std::move(k)), value(std::move(v)) {}

    // Typed reads; a missing key or another type gives the empty value.
    std::int64_t intValue(const std::string& k) const;
    std::string stringValue(const std::string& k) const;
    FrameBuffer frameValue(const std::string& k) const;
};

struct Event {
    std::string name;
    const void* sender = nullptr;  // identity of the posting object; compare, never dereference
    EventPayload payload;
};

class EventCenter {
public:
    using Handler = std::function<void(const Event&)>;

    static EventCenter& defaultCenter();

    // Registers one handler of `observer` for `name`, for events from any sender.
    void addObserver(const void* observer, const std::string& name, Handler handler);
    // After this returns no new delivery to that registration starts (one under way may finish).
    void removeObserver(const void* observer, const std::string& name);
    void removeObserver(const void* observer);  // every name

    void postNotification(const std::string& name, const void* sender, EventPayload payload = {});

private:
    struct Registration;
    void removeMatching(const std::function<bool(const Registration&)>& matches);

    std::mutex m_mutex;  // guards m_registrations only; never held while a handler runs
    std::vector<std::shared_ptr<Registration>> m_registrations;
};

}  // namespace vornix
