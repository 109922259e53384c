/*
 * Runs the device's side of a pseudo-terminal. open() builds master, own slave, inotify watch and
 * link step by step and installs the descriptors together; close() takes them down. In between,
 * one thread drains the master and turns inotify records into Opened and Closed events, while
 * write() may run on others. m_ioMutex covers writes and changes of the descriptors, but the
 * reading methods go without it, so open() and close() must not run beside them.
 */
#include "sim/PtyPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "support/ErrorText.h"

namespace vornix::sim {

namespace {

// By default a pty slave echoes what the master writes and holds input until a line ends, so
// frames could come back as if the tool had sent them. If the attributes cannot be read, the line
// stays as it is.
void makeRaw(int fd) {
    termios attrs{};
    if (::tcgetattr(fd, &attrs) != 0) return;
    ::cfmakeraw(&attrs);
    ::cfsetspeed(&attrs, B115200);
    ::tcsetattr(fd, TCSANOW, &attrs);
}

int toPollTimeout(std::chrono::milliseconds ms) {
    return static_cast<int>(std::clamp<long long>(ms.count(), 0, 60'000));
}

}  // namespace

PtyPort::PtyPort(std::string link) : m_link(std::move(link)) {}

PtyPort::~PtyPort() { close(); }

// The members stay untouched until each step has worked; on an early return the local holders
// close what was opened so far.
Result<void> PtyPort::open() {
    const auto failed = [](const std::string& step, int error) {
        return fail(step + ": " + errorText(error), error);
    };
    // posix_openpt with O_CLOEXEC so a child process (the CLI under test) never inherits the
    // master and keeps the port alive after unplug.
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
        return failed("posix_openpt", errno);
    }
    char name[128] = {};
    if (::ptsname_r(master.get(), name, sizeof name) != 0) {
        return failed("ptsname_r", errno);
    }
    UniqueFd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave) return failed("open pty slave", errno);
    makeRaw(slave.get());
    ::fcntl(master.get(), F_SETFL, ::fcntl(master.get(), F_GETFL) | O_NONBLOCK);

    // The watch is in place before the link is published, so a tool that opens the port at once is
    // still noticed. It comes after our own open above, which would otherwise look like the
    // tool's.
    UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!watch ||
        ::inotify_add_watch(watch.get(), name, IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        return failed("inotify", errno);
    }

    if (!m_link.empty()) {
        std::error_code ignored;
        std::filesystem::remove(m_link, ignored);  // a link left behind by an earlier run
        std::error_code error;
        std::filesystem::create_symlink(name, m_link, error);
        if (error) return fail("symlink " + m_link + ": " + error.message(), error.value());
    }
    std::lock_guard lock(m_ioMutex);
    m_master = std::move(master);
    m_ownSlave = std::move(slave);
    m_slaveName = name;
    m_watch = std::move(watch);
    return ok();
}

void PtyPort::close() {
    if (!m_link.empty()) {
        std::error_code ignored;
        std::filesystem::remove(m_link, ignored);
    }
    std::lock_guard lock(m_ioMutex);
    m_watch.reset();
    m_master.reset();
    m_ownSlave.reset();
    m_slaveName.clear();
}

std::string PtyPort::slavePath() const {
    std::lock_guard lock(m_ioMutex);
    return m_slaveName;
}

PtyPort::Input PtyPort::readInto(std::string& pending) {
    Input input;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(m_master.get(), buffer, sizeof buffer);
        if (n > 0) {
            pending.append(buffer, static_cast<std::size_t>(n));
            input.got = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // EIO (or end of file): the last slave descriptor was closed.
        input.hungUp = true;
        break;
    }
    return input;
}

bool PtyPort::waitForInput(std::chrono::milliseconds timeout) const {
    pollfd more{m_master.get(), POLLIN, 0};
    return ::poll(&more, 1, toPollTimeout(timeout)) > 0 && (more.revents & POLLIN);
}

bool PtyPort::isLineOpen() const {
    // poll() reports POLLHUP on the master while nobody holds the slave, whether or not it was
    // asked for.
    pollfd probe{m_master.get(), POLLIN, 0};
    if (::poll(&probe, 1, 0) < 0) return false;
    return !(probe.revents & POLLHUP);
}

std::vector<PtyPort::ToolEvent> PtyPort::takeToolEvents() {
    std::vector<ToolEvent> events;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_watch.get(), buffer, sizeof buffer);
        if (n <= 0) return events;
        // Records are a header plus len bytes of name. A watch on the node itself carries no name,
        // so two events fill 32 bytes and start at 0 and 16.
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
                // Getting the lock shows that no other driver holds one. If it is refused, the
                // exclusive mode may belong to a tool that has just opened the port, so it stays.
                // The lock is given back at once, or the next tool's own flock could fail.
                if (m_ownSlave && ::flock(m_ownSlave.get(), LOCK_EX | LOCK_NB) == 0) {
                    ::ioctl(m_ownSlave.get(), TIOCNXCL);
                    ::flock(m_ownSlave.get(), LOCK_UN);
                }
                events.push_back(ToolEvent::Closed);
            } else if (event->mask & IN_OPEN) {
                events.push_back(ToolEvent::Opened);
            }
        }
    }
}

void PtyPort::discardUnread() {
    std::lock_guard lock(m_ioMutex);
    if (m_ownSlave) ::tcflush(m_ownSlave.get(), TCIFLUSH);
}

void PtyPort::reopenOwnSlave() {
    std::lock_guard lock(m_ioMutex);
    if (m_ownSlave || m_slaveName.empty()) return;
    m_ownSlave.reset(::open(m_slaveName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
}

bool PtyPort::write(const std::string& bytes, std::chrono::milliseconds perByte,
                    const StopSignal& stop) {
    // Held for the whole frame, pauses included: 10 bytes at 5 ms each keep other writers out for
    // about 45 ms, as no pause follows the last byte.
    std::lock_guard lock(m_ioMutex);
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (stop.requested() || !m_master) return false;
        const std::size_t chunk = perByte.count() > 0 ? 1 : bytes.size() - done;
        const ssize_t n = ::write(m_master.get(), bytes.data() + done, chunk);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            if (perByte.count() > 0 && done < bytes.size() && !stop.pause(perByte)) return false;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The wait is cut at 50 ms so that a stop is noticed even while the tool reads
            // nothing.
            pollfd out{m_master.get(), POLLOUT, 0};
            ::poll(&out, 1, 50);
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace vornix::sim
