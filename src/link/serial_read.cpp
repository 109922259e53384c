// The read side of the serial driver: waits for bytes, read turns, lines cut at a terminator.
// A port's bytes are held by the driver until a whole line can be handed out, so that whichever
// thread has the turn (the read thread, or an exchange collecting its own replies) goes on
// where the last one stopped.
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "link/SessionRecorder.h"
#include "link/serial.h"
#include "link/serial_port_state.h"

namespace vornix {

using serial_internal::findPort;
using serial_internal::markBroken;
using serial_internal::ReadingScope;
using serial_internal::sessionRecorder;

namespace {

// Hands out the first whole line held (up to the terminator, or `maxLength` bytes); true when
// there was one (`end` set). A part of a line stays held until the rest comes.
bool takeHeldLine(PortState& port, std::uint8_t byte, std::size_t maxLength,
                  std::vector<std::uint8_t>& line, ReadEnd& end) {
    std::vector<std::uint8_t>& held = port.pending;
    const auto limit = held.begin() + static_cast<std::ptrdiff_t>(std::min(held.size(), maxLength));
    const auto terminator = std::find(held.begin(), limit, byte);
    if (terminator == limit && held.size() < maxLength) return false;
    line.assign(held.begin(), terminator);
    held.erase(held.begin(), terminator == limit ? limit : terminator + 1);
    end = terminator == limit ? ReadEnd::Limit : ReadEnd::Terminator;
    return true;
}

// Whether the read's error means the port is gone (hung up, failed), not just empty for now.
bool readFailed(ssize_t count, int error) {
    return count == 0 || (count < 0 && error != EAGAIN && error != EWOULDBLOCK && error != EINTR);
}

bool hasHungUp(std::int32_t fd) {
    struct pollfd probe {
        fd, POLLIN, 0
    };
    return ::poll(&probe, 1, 0) == 1 && (probe.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// One read() of what the port has, into the held bytes; false once the port is broken. Also
// false, reading nothing, when `fd` is no longer the port.
bool fillHeld(std::int32_t fd, PortState& port) {
    if (port.broken) return false;
    const ReadingScope reading(fd, &port);
    if (reading.port() == nullptr) return false;
    const std::size_t before = port.pending.size();
    const ssize_t count = port.transport->readInto(fd, port.pending);
    if (count > 0) {
        // The line's bytes, as the lines are cut from them (over Telnet, without its commands).
        if (const auto recorder = sessionRecorder(); recorder && port.pending.size() > before) {
            recorder->noteRead(fd, port.pending.data() + before, port.pending.size() - before);
        }
        return true;
    }
    // Nothing to read though the wait said so: a hang-up, which poll() would report forever.
    if (readFailed(count, errno) || hasHungUp(fd)) markBroken(fd, port);
    return !port.broken;
}

// How long poll() may wait to reach `deadline` (rounded up, so that it is not missed).
int pollTimeout(std::chrono::steady_clock::time_point deadline) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, std::numeric_limits<int>::max()));
}

// Watches the port for bytes in its epoll set, or (for an exclusive turn) for nothing: then its
// bytes do not wake wait_for_bytes (a hang-up still does; see there).
void watchPort(std::int32_t fd, PortState& port, bool watched) {
    const ReadingScope reading(fd, &port);
    if (reading.port() == nullptr) return;
    struct epoll_event event {};
    event.events = watched ? std::uint32_t{EPOLLIN} : 0u;
    event.data.fd = fd;
    ::epoll_ctl(port.events, EPOLL_CTL_MOD, fd, &event);
}

// An exclusive turn begins (the port out of the watch) or ends (watched again, and a
// wait_for_bytes held back by a hang-up goes on).
void setExclusive(std::int32_t fd, PortState& port, bool exclusive) {
    if (exclusive) {
        {
            std::lock_guard lock(port.turnMutex);
            port.exclusive = true;
        }
        watchPort(fd, port, false);
        return;
    }
    watchPort(fd, port, true);
    {
        std::lock_guard lock(port.turnMutex);
        port.exclusive = false;
    }
    port.turnEnded.notify_all();
}
}  // namespace

FrameBuffer read_bytes_until_byte(std::int32_t fd, std::uint8_t byte) {
    ReadEnd end = ReadEnd::Stopped;
    return read_bytes_until_byte(fd, byte, std::numeric_limits<std::size_t>::max(), end);
}

FrameBuffer read_bytes_until_byte(std::int32_t fd, std::uint8_t byte, std::size_t maxLength,
                                  ReadEnd& end) {
    FrameBuffer buffer = makeFrameBuffer();
    end = ReadEnd::Stopped;
    const auto port = fd < 0 ? nullptr : findPort(fd);
    if (!port) return buffer;
    while (true) {
        {
            std::lock_guard turn(port->readMutex);
            if (takeHeldLine(*port, byte, maxLength, *buffer, end)) return buffer;
            if (!port->running) {
                // Stopped: what was taken of the unfinished line is handed out.
                end = ReadEnd::Stopped;
                buffer->swap(port->pending);
                return buffer;
            }
        }
        if (!wait_for_bytes(fd)) continue;  // stopped: the held bytes go out above
        std::lock_guard turn(port->readMutex);
        fillHeld(fd, *port);
    }
}

bool wait_for_bytes(std::int32_t fd) {
    const ReadingScope reading(fd);
    PortState* const port = reading.port();
    if (port == nullptr) return false;
    while (port->running) {
        // No time-out: bytes, a hang-up or the stop end the wait, nothing else needs noticing.
        // A broken port would be reported at once forever, so then only the stop is waited for.
        struct pollfd waiting[2] = {{port->broken ? -1 : port->events, POLLIN, 0},
                                    {port->wake, POLLIN, 0}};
        if (::poll(waiting, 2, -1) == -1) {
            if (errno == EINTR) continue;
            return false;
        }
        if (waiting[1].revents != 0) return false;
        // The set is readable only while the port reports what the set now watches for; an
        // exclusive turn begun since the poll returned is seen below.
        if (waiting[0].revents == 0) continue;
        std::unique_lock lock(port->turnMutex);
        if (!port->exclusive) return true;
        // A hang-up is reported however the port is watched. The exclusive turn's own reads
        // notice it; waiting for that turn's end (or the stop) keeps this wait from spinning.
        port->turnEnded.wait(lock, [&] { return !port->exclusive || !port->running; });
    }
    return false;
}

ReadTurn::ReadTurn(std::int32_t fd, Kind kind) : m_fd(fd), m_kind(kind) { take(false); }

ReadTurn::ReadTurn(std::int32_t fd, Kind kind, std::try_to_lock_t) : m_fd(fd), m_kind(kind) {
    take(true);
}

void ReadTurn::take(bool onlyIfFree) {
    auto port = m_fd < 0 ? nullptr : findPort(m_fd);
    if (!port) return;
    // Out of the watch before the wait for the turn, so that the read thread, finishing its
    // own, goes back to a wait that the port's bytes do not end.
    if (m_kind == Kind::Exclusive) setExclusive(m_fd, *port, true);
    if (onlyIfFree) {
        m_lock = std::unique_lock(port->readMutex, std::try_to_lock);
    } else {
        m_lock = std::unique_lock(port->readMutex);
    }
    if (m_lock.owns_lock()) {
        m_port = std::move(port);
    } else if (m_kind == Kind::Exclusive) {
        setExclusive(m_fd, *port, false);
    }
}

ReadTurn::~ReadTurn() {
    if (!m_port) return;
    // Let go first: bytes that came meanwhile wake the read thread, which then gets the turn.
    m_lock.unlock();
    if (m_kind == Kind::Exclusive) setExclusive(m_fd, *m_port, false);
}

std::optional<FrameBuffer> ReadTurn::takeLine(std::uint8_t byte, std::size_t maxLength,
                                              ReadEnd& end) {
    if (!m_port) return std::nullopt;
    FrameBuffer line = makeFrameBuffer();
    if (!takeHeldLine(*m_port, byte, maxLength, *line, end)) return std::nullopt;
    return line;
}

FrameBuffer ReadTurn::takeRest() {
    FrameBuffer rest = makeFrameBuffer();
    if (m_port) rest->swap(m_port->pending);
    return rest;
}

bool ReadTurn::fill() { return m_port && fillHeld(m_fd, *m_port); }

bool ReadTurn::waitForBytes(std::chrono::steady_clock::time_point deadline, int cancel) {
    if (!m_port) return false;
    const ReadingScope reading(m_fd, m_port.get());
    if (reading.port() == nullptr) return false;
    while (m_port->running && !m_port->broken) {
        struct pollfd waiting[3] = {
            {m_fd, POLLIN, 0}, {m_port->wake, POLLIN, 0}, {cancel, POLLIN, 0}};
        const int ready = ::poll(waiting, 3, pollTimeout(deadline));
        if (ready == -1 && errno == EINTR) continue;
        if (ready <= 0 || waiting[1].revents != 0 || waiting[2].revents != 0) return false;
        if ((waiting[0].revents & POLLIN) != 0) return true;
        // A hang-up with nothing left to read: reported at once forever, so the port is broken.
        if (waiting[0].revents != 0) markBroken(m_fd, *m_port);
    }
    return false;
}

bool is_port_broken(std::int32_t fd) {
    const auto port = fd < 0 ? nullptr : findPort(fd);
    return port && port->broken;
}

FrameBuffer read_byte(std::int32_t fd) {
    FrameBuffer buffer = makeFrameBuffer();
    if (fd < 0) return buffer;
    if (const auto port = findPort(fd)) {
        std::lock_guard one(port->readMutex);
        // Over a network port a read may bring only the far end's commands: then there is none.
        if (port->pending.empty() && !port->broken) fillHeld(fd, *port);
        if (!port->pending.empty()) {
            buffer->push_back(port->pending.front());
            port->pending.erase(port->pending.begin());
        }
        return buffer;
    }
    std::uint8_t value = 0;
    if (::read(fd, &value, 1) == 1) {
        buffer->push_back(value);
        if (const auto recorder = sessionRecorder()) recorder->noteRead(fd, &value, 1);
    }
    return buffer;
}
}  // namespace vornix
