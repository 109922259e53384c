// Catches the readings a device operation posts as events ("value"/"vbatt" payloads), so that a
// command can tell a real reading of 65535 from a failed read. ReadingCatcher takes only events
// posted on the thread that created it (the command's own reads, not the scan thread's
// keep-alive); ReadingQueue collects events posted on any thread (the motor test's readings
// arrive on the read thread, or on that of an exchange under way) for the main thread to take in
// order, with a descriptor that is readable while any are queued.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/EventCenter.h"
#include "support/WakeEvent.h"

namespace vornix::cli {

class ReadingCatcher {
public:
    ReadingCatcher(std::string eventName, std::string payloadKey);
    ReadingCatcher(const ReadingCatcher&) = delete;
    ReadingCatcher& operator=(const ReadingCatcher&) = delete;

    // The reading posted since the last take(), if any.
    std::optional<std::int64_t> take();

private:
    struct Shared {
        std::mutex mutex;  // guards latest
        std::optional<std::int64_t> latest;
    };
    std::string m_eventName;
    std::shared_ptr<Shared> m_shared;
    ObserverToken m_observation;
};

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
