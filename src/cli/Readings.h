// Catches the readings a device operation posts as events ("value"/"vbatt" payloads), so that a
// command can tell a real reading of 65535 from a failed read. ReadingCatcher takes only events
// posted on the thread that created it (the command's own reads, not the scan thread's
// keep-alive); ReadingQueue collects events posted on any thread (the motor test's readings
// arrive on the read thread) for the main thread to take in order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vornix::cli {

class ReadingCatcher {
public:
    ReadingCatcher(std::string eventName, std::string payloadKey);
    ~ReadingCatcher();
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
};

class ReadingQueue {
public:
    struct Reading {
        std::size_t source;  // index into the event names given
        std::int64_t value;
    };

    explicit ReadingQueue(std::vector<std::string> eventNames);
    ~ReadingQueue();
    ReadingQueue(const ReadingQueue&) = delete;
    ReadingQueue& operator=(const ReadingQueue&) = delete;

    // Waits until a reading is queued or `timeout` passed; returns everything queued.
    std::deque<Reading> waitAndTake(std::chrono::milliseconds timeout);

private:
    struct Shared {
        std::mutex mutex;  // guards readings
        std::condition_variable arrived;
        std::deque<Reading> readings;
    };
    std::vector<std::string> m_eventNames;
    std::shared_ptr<Shared> m_shared;
};

}  // namespace vornix::cli
