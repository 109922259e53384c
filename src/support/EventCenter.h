// Process-wide notification center: named events with one payload entry, delivered
// synchronously on the posting thread. Any thread may register, remove and post, also from
// inside a handler. The default center is created at the first use and destroyed at exit; a
// center (the default one at exit, or one of a test's own) may go before the tokens it handed
// out.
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

class ObserverToken;

class EventCenter {
public:
    using Handler = std::function<void(const Event&)>;

    EventCenter();
    ~EventCenter();
    EventCenter(const EventCenter&) = delete;
    EventCenter& operator=(const EventCenter&) = delete;

    static EventCenter& defaultCenter();

    // Registers one handler of `observer` for `name`, for events from any sender. The token
    // owns the registration: dropping it removes the handler (see ObserverToken).
    ObserverToken addObserver(const void* observer, const std::string& name, Handler handler);
    // After this returns no new delivery to that registration starts (one under way may finish).
    void removeObserver(const void* observer, const std::string& name);
    void removeObserver(const void* observer);  // every name

    void postNotification(const std::string& name, const void* sender, EventPayload payload = {});

private:
    friend class ObserverToken;
    struct Registration;
    struct Registry;

    // Shared with the tokens, which hold it weakly: a token that outlives its center finds
    // nothing to remove instead of touching a destroyed center.
    std::shared_ptr<Registry> m_registry;
};

// Owns one registration. Destroying or resetting the token removes that handler as
// removeObserver would (no new delivery starts once it returns; one under way may finish).
// A moved-from or reset token, or one whose registration removeObserver already took, does
// nothing. Not for use by two threads at once; the center it came from may be gone.
class [[nodiscard]] ObserverToken {
public:
    ObserverToken() = default;
    ~ObserverToken();
    ObserverToken(ObserverToken&& other) noexcept = default;
    ObserverToken& operator=(ObserverToken&& other) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;

    // Removes the registration now; the token is empty afterwards.
    void reset();
    // True while the token holds a registration that no one has removed yet.
    bool active() const;

private:
    friend class EventCenter;
    ObserverToken(std::weak_ptr<EventCenter::Registry> registry,
                  std::weak_ptr<EventCenter::Registration> registration)
        : m_registry(std::move(registry)), m_registration(std::move(registration)) {}

    std::weak_ptr<EventCenter::Registry> m_registry;
    std::weak_ptr<EventCenter::Registration> m_registration;
};

}  // namespace vornix
