// The open port: its open and close around the transport, its writes, and its read side (the
// wait, the reads into the held bytes and the lines cut from them).
#include "link/SerialPort.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "link/NetworkAddress.h"
#include "link/SessionRecorder.h"
#include "link/serial_transport.h"

namespace vornix {

using serial_internal::sessionRecorder;

namespace {

// Whether the read's error means the port is gone (hung up, failed), not just empty for now.
bool readFailed(ssize_t count, int error) {
    return count == 0 || (count < 0 && error != EAGAIN && error != EWOULDBLOCK && error != EINTR);
}

bool hasHungUp(int fd) {
    struct pollfd probe {
        fd, POLLIN, 0
    };
    return ::poll(&probe, 1, 0) == 1 && (probe.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// How long poll() may wait to reach `deadline` (rounded up, so that it is not missed); -1
// for no deadline.
int pollTimeout(SerialPort::Clock::time_point deadline) {
    if (deadline == SerialPort::Clock::time_point::max()) return -1;
    const auto left = deadline - SerialPort::Clock::now();
    if (left <= SerialPort::Clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, std::numeric_limits<int>::max()));
}

}  // namespace

Result<std::unique_ptr<SerialPort>> SerialPort::open(const std::string& path,
                                                     const Timing& timing) {
    auto line = isNetworkAddress(path)
                    ? serial_internal::openNetworkPort(path.c_str(), timing.replyTimeout)
                    : serial_internal::openTerminal(path.c_str());
    if (!line) {
        serial_internal::noteFailedOpen(path, line.error().code);
        return line.error();
    }
    std::unique_ptr<SerialPort> port(new SerialPort(path, std::move(line.value())));
    // The stop of a wait: poll() ends the moment the port is stopped, so no wait needs a
    // time-out to notice it.
    if (port->m_wake.fd() == -1) {
        const int error = errno;
        serial_internal::reportOpenStep("Error creating the wake-up of %s - %s(%d).\n",
                                        path.c_str(), error);
        port.reset();  // released and closed, as any port
        serial_internal::noteFailedOpen(path, error);
        return fail("cannot create the wake-up of " + path, error);
    }
    serial_internal::notePortOpened(*port);
    return port;
}

SerialPort::SerialPort(std::string path, serial_internal::OpenedLine line)
    : m_path(std::move(path)),
      m_fd(std::move(line.fd)),
      m_transport(std::move(line.transport)),
      m_pending(std::move(line.early)) {}

SerialPort::~SerialPort() {
    m_transport->release(fd());
    // Noted before the number is free for the next open. Closing releases the advisory lock
    // and, with the last descriptor, the exclusive mode.
    if (m_wake.fd() != -1) serial_internal::notePortClosed(*this);
}

Result<void> SerialPort::write(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return ok();
    std::size_t done = 0;
    Result<void> written = m_transport->write(fd(), bytes, done);
    if (const auto recorder = sessionRecorder()) {
        if (done > 0) recorder->noteWrite(fd(), bytes.data(), done);
        if (!written) recorder->noteWriteFailed(fd(), written.error().code);
    }
    return written;
}

bool SerialPort::waitForBytes(Clock::time_point deadline) {
    while (!m_stopped) {
        // A broken port would be reported at once forever: then only the stop is waited for.
        struct pollfd waiting[2] = {{m_broken ? -1 : fd(), POLLIN, 0}, {m_wake.fd(), POLLIN, 0}};
        const int ready = ::poll(waiting, 2, pollTimeout(deadline));
        if (ready == -1 && errno == EINTR) continue;
        if (ready <= 0 || waiting[1].revents != 0) return false;
        if (waiting[0].revents != 0) return true;
    }
    return false;
}

bool SerialPort::fill() {
    if (m_broken) return false;
    const std::size_t before = m_pending.size();
    const ssize_t count = m_transport->readInto(fd(), m_pending);
    if (count > 0) {
        // The line's bytes, as the lines are cut from them (over Telnet, without its commands).
        if (const auto recorder = sessionRecorder(); recorder && m_pending.size() > before) {
            recorder->noteRead(fd(), m_pending.data() + before, m_pending.size() - before);
        }
        return true;
    }
    // Nothing to read though the wait said so: a hang-up, which poll() would report forever.
    if (readFailed(count, errno) || hasHungUp(fd())) markBroken();
    return !m_broken;
}

void SerialPort::markBroken() {
    if (m_broken.exchange(true)) return;
    if (const auto recorder = sessionRecorder()) recorder->noteHangUp(fd());
}

std::optional<FrameBuffer> SerialPort::takeLine(std::uint8_t byte, std::size_t maxLength,
                                                ReadEnd& end) {
    const auto limit =
        m_pending.begin() + static_cast<std::ptrdiff_t>(std::min(m_pending.size(), maxLength));
    const auto terminator = std::find(m_pending.begin(), limit, byte);
    if (terminator == limit && m_pending.size() < maxLength) return std::nullopt;
    FrameBuffer line = makeFrameBuffer();
    line->assign(m_pending.begin(), terminator);
    m_pending.erase(m_pending.begin(), terminator == limit ? limit : terminator + 1);
    end = terminator == limit ? ReadEnd::Limit : ReadEnd::Terminator;
    return line;
}

FrameBuffer SerialPort::takeRest() {
    FrameBuffer rest = makeFrameBuffer();
    rest->swap(m_pending);
    return rest;
}

std::optional<std::uint8_t> SerialPort::takeByte() {
    // Over a network port a read may bring only the far end's commands: then there is none.
    if (m_pending.empty() && !m_broken) fill();
    if (m_pending.empty()) return std::nullopt;
    const std::uint8_t first = m_pending.front();
    m_pending.erase(m_pending.begin());
    return first;
}

void SerialPort::stop() {
    m_stopped = true;
    // The counter stays readable (nobody reads it), so every later wait returns at once too.
    m_wake.signal();
}

void SerialPort::noteReplyTimeOut(std::size_t awaited, std::size_t received) const {
    if (const auto recorder = sessionRecorder()) recorder->noteTimeOut(fd(), awaited, received);
}

}  // namespace vornix
