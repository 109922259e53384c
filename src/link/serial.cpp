// The port side of the serial driver: open and prepare, close and restore, write, modem lines,
// and the printable form of a byte string. Every termios detail of the system lives here (the
// terminal's transport); the network transports are in serial_network.cpp, the reads in
// serial_read.cpp, port listing in serial_ports.cpp.
#include "link/serial.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "link/NetworkAddress.h"
#include "link/SessionRecorder.h"
#include "link/serial_port_state.h"
#include "support/ErrorText.h"

namespace vornix {

namespace {

// One write() per message, so that lines from different threads never interleave.
void writeWhole(int fd, const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

void defaultSink(DiagnosticStream stream, const std::string& text) {
    writeWhole(stream == DiagnosticStream::Err ? STDERR_FILENO : STDOUT_FILENO, text);
}

std::mutex gSinkMutex;  // guards gSink (swapped by tests and the command-line tool)
DiagnosticSink gSink = defaultSink;

void diagnostic(DiagnosticStream stream, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

void diagnostic(DiagnosticStream stream, const char* format, ...) {
    // Measured first, so that a long path never cuts the error or the line end.
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    const int needed = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text;
    if (needed > 0) {
        text.resize(static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<std::size_t>(needed));
    }
    va_end(args);
    DiagnosticSink sink;
    {
        std::lock_guard lock(gSinkMutex);
        sink = gSink;
    }
    sink(stream, text);
}

thread_local std::string tOpenFailure;  // last_open_failure() of this thread

// The message of a failed step of open_serial_port: path, error text, error number.
// Keeps errno, which a failed open goes on to record.
void reportOpenStep(const char* format, const char* path, int error) {
    const int kept = errno;
    diagnostic(DiagnosticStream::Err, format, path, errorText(error).c_str(), error);
    errno = kept;
}

// Reads the modem bits; false when the port refuses (a pseudo-terminal does: ENOTTY).
bool readModemBits(std::int32_t fd, int& bits) { return ::ioctl(fd, TIOCMGET, &bits) != -1; }

bool descriptorMissing(std::int32_t fd) {
    if (fd >= 0) return false;
    diagnostic(DiagnosticStream::Err, "serial -> Device not opened\n");
    return true;
}

std::int32_t modemLine(std::int32_t fd, int bit) {
    if (descriptorMissing(fd)) return -1;
    int bits = 0;
    if (!readModemBits(fd, bits)) return -1;
    return (bits & bit) != 0 ? 1 : 0;
}

std::mutex gPortsMutex;  // guards gPorts and the readers/closeDeferred fields of each state
std::condition_variable gReadersLeft;
std::map<std::int32_t, std::shared_ptr<PortState>> gPorts;

std::mutex gRecorderMutex;  // guards gRecorder
std::shared_ptr<SessionRecorder> gRecorder;

void noteOpenFailed(const char* path, int error) {
    if (const auto recorder = serial_internal::sessionRecorder())
        recorder->noteOpenFailed(path, error);
}

void wakeReaders(PortState& port) {
    {
        std::lock_guard lock(port.turnMutex);
        port.running = false;
    }
    port.turnEnded.notify_all();
    const std::uint64_t one = 1;
    // The counter stays readable (nobody reads it), so every later poll returns at once too.
    [[maybe_unused]] const ssize_t written = ::write(port.wake, &one, sizeof one);
}

// A terminal's bytes: read and written as they are; the close drains what is still going
// out and restores the line settings found at open.
class TerminalTransport : public serial_internal::PortTransport {
public:
    explicit TerminalTransport(const struct termios& saved) : m_saved(saved) {}
    Kind kind() const override { return Kind::Terminal; }

    ssize_t readInto(int fd, std::vector<std::uint8_t>& bytes) override {
        std::uint8_t chunk[4096];
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count > 0) bytes.insert(bytes.end(), chunk, chunk + count);
        return count;
    }

    bool writeAll(int fd, const std::uint8_t* data, std::size_t length,
                  std::size_t& done) override {
        // A part written is followed at once by the rest, and a port that takes no more (its
        // output buffer full: EAGAIN) fails the write instead of being waited for.
        done = 0;
        while (done < length) {
            const ssize_t written = ::write(fd, data + done, length - done);
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) return false;
            if (written == 0) {
                errno = EIO;
                return false;
            }
            done += static_cast<std::size_t>(written);
        }
        return true;
    }

    void release(int fd) override {
        if (::tcdrain(fd) == -1) {
            const int error = errno;
            diagnostic(DiagnosticStream::Err, "Error waiting for drain - %s(%d).\n",
                       errorText(error).c_str(), error);
        }
        if (::tcsetattr(fd, TCSANOW, &m_saved) == -1) {
            const int error = errno;
            diagnostic(DiagnosticStream::Err, "Error resetting tty attributes - %s(%d).\n",
                       errorText(error).c_str(), error);
        }
    }

private:
    const struct termios m_saved;
};

// The end of a close, once no read is left on the port: drain, restore, close.
void finishClose(std::int32_t fd, PortState& port) {
    port.transport->release(fd);
    // Noted before the number is free for the next open.
    if (const auto recorder = serial_internal::sessionRecorder()) recorder->noteClose(fd);
    // Closing releases the advisory lock and, with the last descriptor, the exclusive mode.
    ::close(fd);
    ::close(port.events);
    ::close(port.wake);
}

}  // namespace

namespace serial_internal {

std::shared_ptr<SessionRecorder> sessionRecorder() {
    std::lock_guard lock(gRecorderMutex);
    return gRecorder;
}

void markBroken(std::int32_t fd, PortState& port) {
    if (port.broken.exchange(true)) return;
    if (const auto recorder = sessionRecorder()) recorder->noteHangUp(fd);
}

std::shared_ptr<PortState> findPort(std::int32_t fd) {
    std::lock_guard lock(gPortsMutex);
    const auto found = gPorts.find(fd);
    return found == gPorts.end() ? nullptr : found->second;
}

ReadingScope::ReadingScope(std::int32_t fd, const PortState* expected) : m_fd(fd) {
    std::lock_guard lock(gPortsMutex);
    const auto found = gPorts.find(fd);
    if (found == gPorts.end() || found->second->closeDeferred) return;
    if (expected != nullptr && found->second.get() != expected) return;
    m_port = found->second;
    ++m_port->readers;
}

ReadingScope::~ReadingScope() {
    if (!m_port) return;
    bool closeHere = false;
    {
        std::lock_guard lock(gPortsMutex);
        closeHere = --m_port->readers == 0 && m_port->closeDeferred;
        if (closeHere) gPorts.erase(m_fd);
    }
    gReadersLeft.notify_all();
    if (closeHere) finishClose(m_fd, *m_port);
}

void reportDiagnostic(DiagnosticStream stream, const std::string& text) {
    diagnostic(stream, "%s", text.c_str());
}

void setOpenFailure(std::string reason) { tOpenFailure = std::move(reason); }

std::int32_t registerPort(std::int32_t fd, std::shared_ptr<PortState> port, const char* path) {
    auto fail = [&] {
        const int error = errno;
        reportOpenStep("Error creating the wake-up of %s - %s(%d).\n", path, error);
        if (port->events != -1) ::close(port->events);
        if (port->wake != -1) ::close(port->wake);
        port->transport->release(fd);
        ::close(fd);
        noteOpenFailed(path, error);
        return -1;
    };
    port->path = path;
    // The stop of a read: a wait in poll() ends the moment the port is stopped, so no read
    // needs a time-out to notice it.
    port->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (port->wake == -1) return fail();
    port->events = ::epoll_create1(EPOLL_CLOEXEC);
    struct epoll_event watched {};
    watched.events = EPOLLIN;
    watched.data.fd = fd;
    if (port->events == -1 || ::epoll_ctl(port->events, EPOLL_CTL_ADD, fd, &watched) == -1) {
        return fail();
    }
    std::lock_guard lock(gPortsMutex);
    gPorts[fd] = std::move(port);
    // Noted under the ports' lock: a recorder set meanwhile notes the port as attached instead.
    if (const auto recorder = sessionRecorder()) recorder->noteOpen(fd, path);
    return fd;
}

void noteFailedOpen(const char* path, int error) { noteOpenFailed(path, error); }

}  // namespace serial_internal

using serial_internal::findPort;

void set_session_recorder(std::shared_ptr<SessionRecorder> recorder) {
    // Under the ports' lock, so that no port opens or closes between the attach notes and the
    // recorder's taking over.
    std::lock_guard ports(gPortsMutex);
    if (recorder) {
        for (const auto& [fd, port] : gPorts) recorder->noteAttach(fd, port->path);
    }
    std::lock_guard lock(gRecorderMutex);
    gRecorder = std::move(recorder);
}

void note_reply_time_out(std::int32_t fd, std::size_t awaited, std::size_t received) {
    if (fd < 0) return;
    if (const auto recorder = serial_internal::sessionRecorder()) {
        recorder->noteTimeOut(fd, awaited, received);
    }
}

void set_diagnostic_sink(DiagnosticSink sink) {
    std::lock_guard lock(gSinkMutex);
    gSink = sink ? std::move(sink) : DiagnosticSink(defaultSink);
}

std::int32_t open_serial_port(const char* path) {
    tOpenFailure.clear();
    if (path != nullptr && isNetworkAddress(path)) return serial_internal::openNetworkPort(path);
    // Non-blocking for the whole life of the descriptor: a read attempt never hangs, and the
    // open does not wait for carrier detect. No controlling terminal: the device must not be
    // able to send us signals. Close-on-exec: a program we start must not keep the port and its
    // lock after we close it.
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd == -1) {
        const int error = errno;
        reportOpenStep("Error opening serial port %s - %s(%d).\n", path, error);
        noteOpenFailed(path, error);
        return -1;
    }
    auto fail = [fd, path] {
        const int error = errno;
        ::close(fd);
        noteOpenFailed(path, error);
        return -1;
    };

    // TIOCEXCL refuses further opens of the tty, but not to a process with CAP_SYS_ADMIN.
    // The advisory lock refuses a second open through this driver for every user. A port held
    // by someone else is busy, so a refused lock is reported as a refused open.
    if (::ioctl(fd, TIOCEXCL) == -1) {
        reportOpenStep("Error setting TIOCEXCL on %s - %s(%d).\n", path, errno);
        return fail();
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == -1) {
        reportOpenStep("Error opening serial port %s - %s(%d).\n", path, errno);
        return fail();
    }

    // Saved only for a port we hold, in that port's own state, so that neither a refused second
    // open nor another port's open loses what this close must restore.
    struct termios saved {};
    if (::tcgetattr(fd, &saved) == -1) {
        reportOpenStep("Error getting tty attributes %s - %s(%d).\n", path, errno);
        return fail();
    }

    struct termios options = saved;
    ::cfmakeraw(&options);
    // Every read waits in poll() on a non-blocking descriptor, so these two matter only if the
    // descriptor is ever made blocking: a read then returns after at most 0.1 s with what has
    // arrived, instead of hanging on a silent device.
    options.c_cc[VMIN] = 0;
    options.c_cc[VTIME] = 1;
    ::cfsetspeed(&options, B115200);
    // 8N1 whatever the port held before: cfmakeraw sets the size and parity but leaves the
    // stop bits and the flow control. The device has neither hardware nor software flow
    // control, and no carrier line (CLOCAL), and the receiver must be on (CREAD).
    options.c_cflag |= CS8 | CREAD | CLOCAL;
    options.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | PARENB | CSTOPB);
    options.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (::tcsetattr(fd, TCSANOW, &options) == -1) {
        reportOpenStep("Error setting tty attributes %s - %s(%d).\n", path, errno);
        return fail();
    }

    // Pulse DTR, then assert the handshake lines. A pseudo-terminal refuses modem-line requests
    // (ENOTTY); that is reported and the port is used all the same.
    int bits = TIOCM_DTR;
    if (::ioctl(fd, TIOCMBIS, &bits) == -1) {
        reportOpenStep("Error asserting DTR %s - %s(%d).\n", path, errno);
    }
    bits = TIOCM_DTR;
    if (::ioctl(fd, TIOCMBIC, &bits) == -1) {
        reportOpenStep("Error clearing DTR %s - %s(%d).\n", path, errno);
    }
    bits = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR;
    if (::ioctl(fd, TIOCMSET, &bits) == -1) {
        reportOpenStep("Error setting handshake lines %s - %s(%d).\n", path, errno);
    }
    if (!readModemBits(fd, bits)) {
        reportOpenStep("Error getting handshake lines %s - %s(%d).\n", path, errno);
    }

    // Whatever an earlier program left unread in the port is no answer to anything of ours:
    // dropped once the port is ours, before the first request goes out.
    if (::tcflush(fd, TCIFLUSH) == -1) {
        reportOpenStep("Error flushing input of %s - %s(%d).\n", path, errno);
    }

    auto port = std::make_shared<PortState>();
    port->transport = std::make_unique<TerminalTransport>(saved);
    return serial_internal::registerPort(fd, std::move(port), path);
}

std::string last_open_failure() { return tOpenFailure; }

bool is_port_running(std::int32_t fd) {
    const auto port = findPort(fd);
    return port && port->running;
}

void stop_reading(std::int32_t fd) {
    if (const auto port = findPort(fd)) wakeReaders(*port);
}

void close_serial_port(std::int32_t fd) {
    std::shared_ptr<PortState> port;
    {
        std::unique_lock lock(gPortsMutex);
        const auto found = gPorts.find(fd);
        if (found == gPorts.end()) return;  // not ours, or closed already: never close a stranger
        port = found->second;
        wakeReaders(*port);
        if (!gReadersLeft.wait_for(lock, CLOSE_WAIT, [&] { return port->readers == 0; })) {
            // Bounded: the read still in closes as it leaves, so the number stays ours till then.
            port->closeDeferred = true;
            lock.unlock();
            diagnostic(DiagnosticStream::Err,
                       "Closing descriptor %d deferred: a read is still under way.\n", fd);
            return;
        }
        gPorts.erase(found);
    }
    finishClose(fd, *port);
}

bool send_frame(std::int32_t fd, const FrameBuffer& data) {
    const std::size_t length = data ? data->size() : 0;
    if (length == 0) return true;
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    // A frame goes out whole or the send fails; errno tells the caller why. A descriptor the
    // driver did not open is written as a terminal is.
    const auto port = findPort(fd);
    struct termios none {};
    TerminalTransport stranger(none);
    serial_internal::PortTransport& transport = port ? *port->transport : stranger;
    std::size_t done = 0;
    const bool whole = transport.writeAll(fd, data->data(), length, done);
    const int error = errno;
    if (const auto recorder = serial_internal::sessionRecorder()) {
        if (done > 0) recorder->noteWrite(fd, data->data(), done);
        if (!whole) recorder->noteWriteFailed(fd, error);
    }
    errno = error;
    return whole;
}

bool is_device_open(const char* path) {
    if (path == nullptr || *path == '\0') return false;
    // A network port has no node: its loss shows as the connection's end instead.
    if (isNetworkAddress(path)) return true;
    struct stat info {};
    return ::stat(path, &info) == 0;
}

std::int32_t get_rts(std::int32_t fd) { return modemLine(fd, TIOCM_RTS); }
std::int32_t get_cts(std::int32_t fd) { return modemLine(fd, TIOCM_CTS); }
std::int32_t get_dtr(std::int32_t fd) { return modemLine(fd, TIOCM_DTR); }

bool set_rts(std::int32_t fd, bool on) {
    if (descriptorMissing(fd)) return false;
    // When the first reading fails, nothing is written: unknown bits must not be set blindly.
    int bits = 0;
    if (!readModemBits(fd, bits)) return true;
    if (on) {
        bits |= TIOCM_RTS;
    } else {
        bits &= ~TIOCM_RTS;
    }
    ::ioctl(fd, TIOCMSET, &bits);
    readModemBits(fd, bits);
    return true;
}

bool set_dtr(std::int32_t fd, bool on) {
    if (descriptorMissing(fd)) return false;
    int bits = 0;
    readModemBits(fd, bits);
    diagnostic(DiagnosticStream::Err, "set_dtr -> Before: flags are %03x.\n",
               static_cast<unsigned>(bits));
    int dtr = TIOCM_DTR;
    if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &dtr) == -1) {
        diagnostic(DiagnosticStream::Err, "set_dtr -> Setting the dtr failed somehow\n");
    }
    bits = 0;
    readModemBits(fd, bits);
    diagnostic(DiagnosticStream::Err, "set_dtr -> After: flags are %03x.\n",
               static_cast<unsigned>(bits));
    return true;
}

const char* log_string(const char* text) {
    // One text per thread, so that two threads logging at once do not overwrite each other.
    thread_local std::string escapedText;
    escapedText.clear();
    if (text == nullptr) return escapedText.c_str();

    for (const char* p = text; *p != '\0'; ++p) {
        const auto value = static_cast<unsigned char>(*p);
        switch (value) {
            case '\t':
                escapedText += "\\t";
                break;
            case '\n':
                escapedText += "\\n";
                break;
            case '\r':
                escapedText += "\\r";
                break;
            case 0x1B:
                escapedText += "\\e";
                break;
            default:
                if (value >= 0x20 && value <= 0x7E) {
                    escapedText.push_back(static_cast<char>(value));
                } else {
                    char escaped[5] = {};
                    std::snprintf(escaped, sizeof escaped, "\\%03o", static_cast<unsigned>(value));
                    escapedText += escaped;
                }
        }
    }
    return escapedText.c_str();
}

}  // namespace vornix
