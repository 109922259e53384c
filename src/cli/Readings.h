// Collects the readings a device operation posts as events ("value" payloads), from any thread
// (the motor test's readings arrive on the read thread, or on that of an exchange under way),
// for the main thread to take in order, with a descriptor that is readable while any are queued.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/EventCenter.h"
#include "support/WakeEvent.h"

namespace vornix::cli {

class ReadingQueue {
public:
    struct Reading {
        std::size_t source;  // index into the event names given
        std::int64_t value;
    };

    // `sender`, when given: only the events of that poster (one device manager among several).
    explicit ReadingQueue(std::vector<std::string> eventNames, const void* sender = nullptr);
    ReadingQueue(const ReadingQueue&) = delete;
    ReadingQueue& operator=(const ReadingQueue&) = delete;

    // Readable while readings are queued: for a poll() beside other events.
    int readyFd() const { return m_shared->ready.fd(); }
    // Everything queued, in order (may be nothing).
    std::deque<Reading> take();

private:
    struct Shared {
        Shared();
        std::mutex mutex;  // guards readings and the state of ready
        std::deque<Reading> readings;
        WakeEvent ready;  // signalled for each reading queued, cleared when they are taken
    };
    std::vector<std::string> m_eventNames;
    std::shared_ptr<Shared> m_shared;
    std::vector<ObserverToken> m_observations;
};

}  // namespace vornix::cli
