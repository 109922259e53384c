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

// The registrations of one center, shared with the tokens it handed out.
struct EventCenter::Registry {
    std::mutex mutex;  // guards registrations only; never held while a handler runs
    std::vector<std::shared_ptr<Registration>> registrations;

    void removeMatching(const std::function<bool(const Registration&)>& matches) {
        // The removed handlers are destroyed after the lock is released: what they capture may
        // remove further observers from its destructor.
        std::vector<std::shared_ptr<Registration>> removed;
        {
            std::lock_guard lock(mutex);
            auto keep = std::stable_partition(
                registrations.begin(), registrations.end(),
                [&](const std::shared_ptr<Registration>& r) { return !matches(*r); });
            for (auto it = keep; it != registrations.end(); ++it) {
                (*it)->alive.store(false);
                removed.push_back(std::move(*it));
            }
            registrations.erase(keep, registrations.end());
        }
    }
};

EventCenter::EventCenter() : m_registry(std::make_shared<Registry>()) {}

EventCenter::~EventCenter() = default;

EventCenter& EventCenter::defaultCenter() {
    // Created at the first use, destroyed at exit: every thread that posts is joined by its
    // owner before then (a token that outlives it finds nothing to remove).
    static EventCenter center;
    return center;
}

ObserverToken EventCenter::addObserver(const void* observer, const std::string& name,
                                       Handler handler) {
    auto registration = std::make_shared<Registration>(observer, name, std::move(handler));
    ObserverToken token(m_registry, registration);
    std::lock_guard lock(m_registry->mutex);
    m_registry->registrations.push_back(std::move(registration));
    return token;
}

void EventCenter::removeObserver(const void* observer, const std::string& name) {
    m_registry->removeMatching(
        [&](const Registration& r) { return r.observer == observer && r.name == name; });
}

void EventCenter::removeObserver(const void* observer) {
    m_registry->removeMatching([&](const Registration& r) { return r.observer == observer; });
}

void EventCenter::postNotification(const std::string& name, const void* sender,
                                   EventPayload payload) {
    // Handlers run without the lock: they may register, remove and post themselves.
    std::vector<std::shared_ptr<Registration>> matching;
    {
        std::lock_guard lock(m_registry->mutex);
        for (const auto& r : m_registry->registrations) {
            if (r->name == name) matching.push_back(r);
        }
    }
    if (matching.empty()) return;  // nobody observes the name: the event is dropped

    const Event event{name, sender, std::move(payload)};
    for (const auto& r : matching) {
        if (r->alive.load()) r->handler(event);
    }
}

ObserverToken::~ObserverToken() { reset(); }

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
    if (this != &other) {
        reset();
        m_registry = std::move(other.m_registry);
        m_registration = std::move(other.m_registration);
    }
    return *this;
}

void ObserverToken::reset() {
    // Held while removing, so a center destroyed meanwhile on another thread stays whole.
    const auto registry = m_registry.lock();
    const auto registration = m_registration.lock();
    m_registry.reset();
    m_registration.reset();
    if (!registry || !registration) return;  // the center, or the registration, is gone
    registry->removeMatching(
        [&](const EventCenter::Registration& r) { return &r == registration.get(); });
}

bool ObserverToken::active() const {
    const auto registration = m_registration.lock();
    return registration && registration->alive.load() && !m_registry.expired();
}

}  // namespace vornix
