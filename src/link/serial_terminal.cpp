// A terminal as a port's line: the open that makes it the device's (exclusive, locked, 115200
// 8N1 raw, its old input dropped) and the transport that reads and writes it as it is and, at
// the close, drains it and restores the line settings found at open. Every termios detail of
// the driver lives here.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "link/serial_transport.h"
#include "support/ErrorText.h"
#include "support/WriteAll.h"

namespace vornix::serial_internal {

namespace {

class TerminalTransport : public PortTransport {
public:
    explicit TerminalTransport(const struct termios& saved) : m_saved(saved) {}
    Kind kind() const override { return Kind::Terminal; }

    ssize_t readInto(int fd, std::vector<std::uint8_t>& bytes) override {
        std::uint8_t chunk[4096];
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count > 0) bytes.insert(bytes.end(), chunk, chunk + count);
        return count;
    }

    // A part written is followed at once by the rest, and a port that takes no more (its
    // output buffer full: EAGAIN) fails the write instead of being waited for.
    Result<void> write(int fd, std::span<const std::uint8_t> bytes, std::size_t& done) override {
        done = 0;
        return writeAll(fd, bytes, &done);
    }

    void release(int fd) override {
        if (::tcdrain(fd) == -1) {
            const int error = errno;
            reportDiagnostic(DiagnosticStream::Err, "Error waiting for drain - " +
                                                        errorText(error) + "(" +
                                                        std::to_string(error) + ").\n");
        }
        if (::tcsetattr(fd, TCSANOW, &m_saved) == -1) {
            const int error = errno;
            reportDiagnostic(DiagnosticStream::Err, "Error resetting tty attributes - " +
                                                        errorText(error) + "(" +
                                                        std::to_string(error) + ").\n");
        }
    }

private:
    const struct termios m_saved;
};

// The device's line: raw, 115200 8N1, no flow control, no carrier line.
struct termios deviceLine(const struct termios& saved) {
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
    return options;
}

// Pulses DTR, then asserts the handshake lines. A pseudo-terminal refuses modem-line requests
// (ENOTTY); that is reported and the port is used all the same.
void raiseHandshakeLines(int fd, const char* path) {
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
    if (::ioctl(fd, TIOCMGET, &bits) == -1) {
        reportOpenStep("Error getting handshake lines %s - %s(%d).\n", path, errno);
    }
}

// A failed step: reported, and the reason for the caller.
Error failedStep(const char* format, const char* path) {
    const int error = errno;
    reportOpenStep(format, path, error);
    return fail(std::string(path) + ": " + errorText(error), error);
}

}  // namespace

Result<OpenedLine> openTerminal(const char* path) {
    // Non-blocking for the whole life of the descriptor: a read attempt never hangs, and the
    // open does not wait for carrier detect. No controlling terminal: the device must not be
    // able to send us signals. Close-on-exec: a program we start must not keep the port and its
    // lock after we close it.
    UniqueFd fd(::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return failedStep("Error opening serial port %s - %s(%d).\n", path);

    // TIOCEXCL refuses further opens of the tty, but not to a process with CAP_SYS_ADMIN.
    // The advisory lock refuses a second open through this driver for every user. A port held
    // by someone else is busy, so a refused lock is reported as a refused open.
    if (::ioctl(fd.get(), TIOCEXCL) == -1) {
        return failedStep("Error setting TIOCEXCL on %s - %s(%d).\n", path);
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == -1) {
        return failedStep("Error opening serial port %s - %s(%d).\n", path);
    }

    // Saved only for a port we hold, in that port's own transport, so that neither a refused
    // second open nor another port's open loses what this close must restore.
    struct termios saved {};
    if (::tcgetattr(fd.get(), &saved) == -1) {
        return failedStep("Error getting tty attributes %s - %s(%d).\n", path);
    }
    const struct termios options = deviceLine(saved);
    if (::tcsetattr(fd.get(), TCSANOW, &options) == -1) {
        return failedStep("Error setting tty attributes %s - %s(%d).\n", path);
    }
    raiseHandshakeLines(fd.get(), path);

    // Whatever an earlier program left unread in the port is no answer to anything of ours:
    // dropped once the port is ours, before the first request goes out.
    if (::tcflush(fd.get(), TCIFLUSH) == -1) {
        reportOpenStep("Error flushing input of %s - %s(%d).\n", path, errno);
    }
    OpenedLine line;
    line.fd = std::move(fd);
    line.transport = std::make_unique<TerminalTransport>(saved);
    return line;
}

}  // namespace vornix::serial_internal
