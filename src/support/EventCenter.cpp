#include "support/EventCenter.h"

#include <algorithm>
#include <atomic>

namespace vornix {

// One handler of one observer for one name. `alive` is cleared on removal; a delivery checks
// it right before calling, so no new call starts once the removal has returned.
struct EventCenter::Registration {
    const void* observer;
    std::string name;
    Handler handler;
    std::atomic<bool> alive{true};

    Registration(const void* o, std::string n, Handler h)
        : observer(o), name(std::move(n)), handler(std::move(h)) {}
};

std::int64_t EventPayload::intValue(const std::string& k) const {
    if (k != key) return 0;
    const auto* v = std::get_if<std::int64_t>(&value);
    return v ? *v : 0;
}

std::string EventPayload::stringValue(const std::string& k) const {
    if (k != key) return {};
    const auto* v = std::get_if<std::string>(&value);
    return v ? *v : std::string{};
}

FrameBuffer EventPayload::frameValue(const std::string& k) const {
    if (k != key) return {};
    const auto* v = std::get_if<FrameBuffer>(&value);
    return v ? *v : FrameBuffer{};
}

EventCenter& EventCenter::defaultCenter() {
    // Never destroyed: a detached thread may still post while the process exits.
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory)
    static EventCenter* const center = new EventCenter();
    return *center;
}

void EventCenter::addObserver(const void* observer, const std::string& name, Handler handler) {
    auto registration = std::make_shared<Registration>(observer, name, std::move(handler));
    std::lock_guard lock(m_mutex);
    m_registrations.push_back(std::move(registration));
}

void EventCenter::removeObserver(const void* observer, const std::string& name) {
    removeMatching([&](const Registration& r) { return r.observer == observer && r.name == name; });
}

void EventCenter::removeObserver(const void* observer) {
    removeMatching([&](const Registration& r) { return r.observer == observer; });
}

void EventCenter::removeMatching(const std::function<bool(const Registration&)>& matches) {
    // The removed handlers are destroyed after the lock is released: what they capture may
    // remove further observers from its destructor.
    std::vector<std::shared_ptr<Registration>> removed;
    {
        std::lock_guard lock(m_mutex);
        auto keep = std::stable_partition(
            m_registrations.begin(), m_registrations.end(),
            [&](const std::shared_ptr<Registration>& r) { return !matches(*r); });
        for (auto it = keep; it != m_registrations.end(); ++it) {
            (*it)->alive.store(false);
            removed.push_back(std::move(*it));
        }
        m_registrations.erase(keep, m_registrations.end());
    }
}

void EventCenter::postNotification(const std::string& name, const void* sender,
                                   EventPayload payload) {
    // Handlers run without the lock: they may register, remove and post themselves.
    std::vector<std::shared_ptr<Registration>> matching;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& r : m_registrations) {
            if (r->name == name) matching.push_back(r);
        }
    }
    if (matching.empty()) return;  // nobody observes the name: the event is dropped

    const Event event{name, sender, std::move(payload)};
    for (const auto& r : matching) {
        if (r->alive.load()) r->handler(event);
    }
}

}  // namespace vornix
