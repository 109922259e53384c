// Runs, on a thread of its own, the release of what must not be released on the thread that
// lets go of it: an object whose destructor joins that very thread (a device model let go of
// by a handler of its own events). The thread starts with the first release and is joined at
// process exit, after every release queued by then has run.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace vornix {

class DeferredRelease {
public:
    // Queues `release` to run on the release thread; returns at once.
    static void post(std::function<void()> release);

    DeferredRelease(const DeferredRelease&) = delete;
    DeferredRelease& operator=(const DeferredRelease&) = delete;

private:
    DeferredRelease();
    ~DeferredRelease();
    static DeferredRelease& instance();
    void run(const std::stop_token& stop);

    std::mutex m_mutex;  // guards m_jobs and the start of m_thread
    std::condition_variable_any m_changed;
    std::deque<std::function<void()>> m_jobs;
    std::jthread m_thread;  // last: joined before the queue goes
};

}  // namespace vornix
