/*
 * Takes termination signals on one thread and either ends the process or wakes a waiting command.
 * The thread reads a signalfd and, under the registry's mutex, looks for a living GracefulStop. If
 * there is one, it records the signal in gSignal and writes gWakeFd, which waitFor polls; if not,
 * it runs the registered cleanups and exits.
 */
#include "cli/Interruption.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <map>
#include <mutex>
#include <stdexcept>

#include "cli/ExitStatus.h"

namespace vornix::cli {

namespace {

struct Registry {
    std::mutex mutex;  // guards everything below
    std::map<std::uint64_t, std::function<void()>> cleanups;
    std::uint64_t nextId = 1;
    int graceful = 0;  // GracefulStops alive
};

Registry& registry() {
    static Registry instance;
    return instance;
}

// Holds the first signal recorded during a GracefulStop. It is not set back to 0, so later waits
// end at once too.
std::atomic<int> gSignal{0};
std::atomic<int> gWakeFd{-1};  // SignalWatch::m_wakeFd while the watch lives

sigset_t terminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// Nothing here reads the eventfds, so one that was written stays readable for every later poll.
void signalEvent(int fd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(fd, &one, sizeof one);
}

}  // namespace

SignalWatch::SignalWatch() {
    const sigset_t set = terminationSignals();
    // Blocking comes first: an unblocked signal would take its default action instead of waiting
    // in the signalfd, and m_thread inherits this mask.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    m_signalFd.reset(::signalfd(-1, &set, SFD_CLOEXEC));
    m_stopFd.reset(::eventfd(0, EFD_CLOEXEC));
    m_wakeFd.reset(::eventfd(0, EFD_CLOEXEC));
    // Thrown to main, which owns the watch: without it no signal could end the tool cleanly.
    if (!m_signalFd || !m_stopFd || !m_wakeFd) throw std::runtime_error("cannot watch for signals");
    gWakeFd = m_wakeFd.get();
    m_thread = std::jthread([this](const std::stop_token& stop) { threadSignals(stop); });
}

SignalWatch::~SignalWatch() {
    m_thread.request_stop();
    // Joined before gWakeFd is cleared, so the thread cannot write to -1.
    m_thread.join();
    gWakeFd = -1;
}

void SignalWatch::threadSignals(const std::stop_token& stop) {
    const std::stop_callback wakeOnStop(stop, [this] { signalEvent(m_stopFd.get()); });
    pollfd fds[2] = {{m_signalFd.get(), POLLIN, 0}, {m_stopFd.get(), POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if (fds[0].revents == 0) continue;
        signalfd_siginfo info{};
        if (::read(m_signalFd.get(), &info, sizeof info) != static_cast<ssize_t>(sizeof info))
            continue;
        const int number = static_cast<int>(info.ssi_signo);

        Registry& r = registry();
        // Held through the cleanups and the exit, so a CleanupOnSignal cannot be destroyed while
        // its function runs. A cleanup that creates or destroys one would deadlock.
        std::lock_guard lock(r.mutex);
        if (r.graceful > 0) {
            int expected = 0;
            // Succeeds only while gSignal is 0: SIGINT followed by SIGTERM leaves 2, which gives
            // exit status 130.
            gSignal.compare_exchange_strong(expected, number);
            signalEvent(gWakeFd);
            continue;
        }
        // Newest first: undone in the order a scope would undo them.
        for (auto it = r.cleanups.rbegin(); it != r.cleanups.rend(); ++it) {
            try {
                it->second();
            } catch (...) {
                // a cleanup that fails must not keep the others from running
            }
        }
        ::_exit(exitForSignal(number));
    }
}

CleanupOnSignal::CleanupOnSignal(std::function<void()> cleanup) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Rising ids keep the map in order of creation, which the newest-first walk relies on.
    m_id = r.nextId++;
    r.cleanups.emplace(m_id, std::move(cleanup));
}

CleanupOnSignal::~CleanupOnSignal() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.cleanups.erase(m_id);
}

GracefulStop::GracefulStop() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // A count rather than a flag, so that stops may overlap.
    ++r.graceful;
}

GracefulStop::~GracefulStop() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    --r.graceful;
}

GracefulStop::Wake GracefulStop::waitFor(std::chrono::milliseconds wait, int readyFd) const {
    // Fixed once, so a retry after EINTR does not lengthen the wait.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (gSignal != 0) return Wake::Signal;
        // No events asked of stdout: poll reports POLLERR for a pipe whose reader has gone and
        // POLLHUP for a terminal that hung up, and nothing for a file.
        pollfd fds[3] = {{gWakeFd, POLLIN, 0}, {STDOUT_FILENO, 0, 0}, {readyFd, POLLIN, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // poll takes a negative timeout as no limit, so a deadline already past becomes 0.
        const int timeout = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
        // poll ignores negative descriptors, so a readyFd of -1 never reports.
        const int ready = ::poll(fds, 3, timeout);
        if (ready < 0 && errno == EINTR) continue;
        // The order of these checks decides when several things happen together: a signal wins,
        // then closed output, then readyFd.
        if (gSignal != 0) return Wake::Signal;
        if (fds[1].revents != 0) return Wake::OutputClosed;
        if (fds[2].revents != 0) return Wake::Ready;
        if (ready <= 0 || std::chrono::steady_clock::now() >= deadline) return Wake::TimeUp;
    }
}

int GracefulStop::signal() const { return gSignal; }

}  // namespace vornix::cli
