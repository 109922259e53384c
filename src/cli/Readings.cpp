/*
 * Carries posted events over to a polling thread: each callback files a value under the index of
 * its event name and signals the descriptor that the poller waits on.
 */
#include "cli/Readings.h"

#include <stdexcept>
#include <utility>

#include "support/EventCenter.h"

namespace vornix::cli {

ReadingQueue::Shared::Shared() {
    if (ready.fd() < 0) throw std::runtime_error("cannot create an event descriptor");
}

ReadingQueue::ReadingQueue(std::vector<std::string> eventNames, const void* sender)
    : m_eventNames(std::move(eventNames)), m_shared(std::make_shared<Shared>()) {
    // Callbacks hold a weak reference, so one that runs after the queue is gone returns without
    // touching freed state.
    std::weak_ptr<Shared> weak = m_shared;
    for (std::size_t i = 0; i < m_eventNames.size(); ++i) {
        m_observations.push_back(EventCenter::defaultCenter().addObserver(
            m_shared.get(), m_eventNames[i], [weak, i, sender](const Event& event) {
                if (sender != nullptr && event.sender != sender) return;
                const auto shared = weak.lock();
                if (!shared) return;
                std::lock_guard lock(shared->mutex);
                shared->readings.push_back({i, event.payload.intValue("value")});
                shared->ready.signal();
            }));
    }
}

std::deque<ReadingQueue::Reading> ReadingQueue::take() {
    std::lock_guard lock(m_shared->mutex);
    // Cleared and emptied under one lock, so no reading slips in between and leaves the descriptor
    // out of step with the queue.
    m_shared->ready.clear();
    return std::exchange(m_shared->readings, {});
}

}  // namespace vornix::cli
