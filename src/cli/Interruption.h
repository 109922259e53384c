// SIGINT, SIGTERM and SIGHUP for the whole tool. They are blocked in every thread (main blocks
// them before any other thread starts; the device manager's threads inherit the mask) and taken
// by one thread of ours through a signalfd: no work in a handler, no EINTR in the core's threads.
// What a signal does depends on what the command is doing:
// - inside a GracefulStop (watch, motor-test) it is recorded; the command's own wait ends at
//   once, the command closes the port and exits with 128 + the signal;
// - otherwise the process ends at once with 128 + the signal, after running the cleanups that
//   are registered (a backup's temporary file, a terminal's echo) — the main thread may be
//   blocked in a device exchange or a read of the terminal and cannot do it itself.
// SignalWatch is owned by main; the others are used on the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <thread>

#include "support/UniqueFd.h"

namespace vornix::cli {

class SignalWatch {
public:
    // Blocks the signals in the calling thread and starts the thread that takes them.
    SignalWatch();
    // Stops and joins that thread. The signals stay blocked until the process ends.
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

private:
    void threadSignals(const std::stop_token& stop);

    UniqueFd m_signalFd;
    UniqueFd m_stopFd;      // an eventfd written by the thread's stop, to end its poll
    UniqueFd m_wakeFd;      // an eventfd written when a signal comes during a GracefulStop
    std::jthread m_thread;  // last: stopped and joined before the descriptors close
};

// Runs `cleanup` on the signal thread if a signal ends the process while this lives. The
// cleanup must be quick and must not take locks of the main thread.
class CleanupOnSignal {
public:
    explicit CleanupOnSignal(std::function<void()> cleanup);
    ~CleanupOnSignal();
    CleanupOnSignal(const CleanupOnSignal&) = delete;
    CleanupOnSignal& operator=(const CleanupOnSignal&) = delete;

private:
    std::uint64_t m_id;
};

// While it lives a signal does not end the process; the command waits with waitFor and ends by
// itself.
class GracefulStop {
public:
    enum class Wake { TimeUp, Ready, Signal, OutputClosed };

    GracefulStop();
    ~GracefulStop();
    GracefulStop(const GracefulStop&) = delete;
    GracefulStop& operator=(const GracefulStop&) = delete;

    // Waits up to `wait` for a signal, for standard output to be closed by its reader (a pipe
    // to `head`), or for `readyFd` (when not -1) to become readable, whichever comes first. A
    // signal that came earlier ends it at once.
    Wake waitFor(std::chrono::milliseconds wait, int readyFd = -1) const;
    // The signal that came (0: none yet).
    int signal() const;
};

}  // namespace vornix::cli
