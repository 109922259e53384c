// The port side of the serial driver: open and prepare, close and restore, write, read up to a
// terminator, modem lines, and the printable form of a byte string. Every termios detail of the
// system lives here; port listing is in serial_ports.cpp.
#include "link/serial.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vornix {

struct termios gOriginalTTYAttrs {};
std::atomic<bool> running{false};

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
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    DiagnosticSink sink;
    {
        std::lock_guard lock(gSinkMutex);
        sink = gSink;
    }
    sink(stream, text);
}

// The message of a failed step of open_serial_port: path, error text, error number.
void reportOpenStep(const char* format, const char* path, int error) {
    diagnostic(DiagnosticStream::Err, format, path, std::strerror(error), error);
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

// The descriptors a read loop is working on right now. close_serial_port waits until none
// works on its descriptor: a poll() or read() still under way on a closed number would land on
// whatever file the process opens next under that number.
std::mutex gReadersMutex;  // guards gReadingFds
std::condition_variable gReadersChanged;
std::vector<std::int32_t> gReadingFds;

class ReadingScope {
public:
    explicit ReadingScope(std::int32_t fd) : m_fd(fd) {
        std::lock_guard lock(gReadersMutex);
        gReadingFds.push_back(fd);
    }
    ~ReadingScope() {
        {
            std::lock_guard lock(gReadersMutex);
            gReadingFds.erase(std::find(gReadingFds.begin(), gReadingFds.end(), m_fd));
        }
        gReadersChanged.notify_all();
    }
    ReadingScope(const ReadingScope&) = delete;
    ReadingScope& operator=(const ReadingScope&) = delete;

private:
    std::int32_t m_fd;
};

void waitUntilNoReader(std::int32_t fd) {
    std::unique_lock lock(gReadersMutex);
    gReadersChanged.wait(lock, [fd] {
        return std::find(gReadingFds.begin(), gReadingFds.end(), fd) == gReadingFds.end();
    });
}

}  // namespace

void set_diagnostic_sink(DiagnosticSink sink) {
    std::lock_guard lock(gSinkMutex);
    gSink = sink ? std::move(sink) : DiagnosticSink(defaultSink);
}

std::int32_t open_serial_port(const char* path) {
    // Non-blocking for the whole life of the descriptor: a read attempt never hangs, and the
    // open does not wait for carrier detect. No controlling terminal: the device must not be
    // able to send us signals.
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd == -1) {
        reportOpenStep("Error opening serial port %s - %s(%d).\n", path, errno);
        return -1;
    }
    auto fail = [fd] {
        ::close(fd);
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

    // Only a port we hold replaces the saved attributes, so that a refused second open does
    // not lose what the first one must restore.
    if (::tcgetattr(fd, &gOriginalTTYAttrs) == -1) {
        reportOpenStep("Error getting tty attributes %s - %s(%d).\n", path, errno);
        return fail();
    }

    struct termios options = gOriginalTTYAttrs;
    ::cfmakeraw(&options);
    // With the non-blocking descriptor these only matter to a blocking reader; kept as the
    // device's documented line setup.
    options.c_cc[VMIN] = 0;
    options.c_cc[VTIME] = 1;
    ::cfsetspeed(&options, B115200);
    options.c_cflag |= CS8;
    options.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | PARENB);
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

    running = true;
    return fd;
}

void close_serial_port(std::int32_t fd) {
    // First, so that a read loop on another thread ends after its current attempt (at most
    // one wait step); the descriptor is closed only once that loop has left it.
    running = false;
    waitUntilNoReader(fd);
    if (::tcdrain(fd) == -1) {
        const int error = errno;
        diagnostic(DiagnosticStream::Err, "Error waiting for drain - %s(%d).\n", std::strerror(error),
                   error);
    }
    if (::tcsetattr(fd, TCSANOW, &gOriginalTTYAttrs) == -1) {
        const int error = errno;
        diagnostic(DiagnosticStream::Err, "Error resetting tty attributes - %s(%d).\n",
                   std::strerror(error), error);
    }
    // Closing releases the advisory lock and, with the last descriptor, the exclusive mode.
    ::close(fd);
}

bool send_frame(std::int32_t fd, const FrameBuffer& data) {
    const std::size_t length = data ? data->size() : 0;
    if (length == 0) return true;
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    // A frame goes out whole or the send fails: a part written is followed at once by the rest,
    // and a port that takes no more (its output buffer full: EAGAIN) fails the send instead of
    // being waited for. errno tells the caller why.
    std::size_t done = 0;
    while (done < length) {
        const ssize_t written = ::write(fd, data->data() + done, length - done);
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

FrameBuffer read_bytes_until_byte(std::int32_t fd, std::uint8_t byte) {
    ReadEnd end = ReadEnd::Stopped;
    return read_bytes_until_byte(fd, byte, std::numeric_limits<std::size_t>::max(), end);
}

FrameBuffer read_bytes_until_byte(std::int32_t fd, std::uint8_t byte, std::size_t maxLength,
                                  ReadEnd& end) {
    FrameBuffer buffer = makeFrameBuffer();
    end = ReadEnd::Stopped;
    if (fd < 0) return buffer;
    const ReadingScope reading(fd);

    while (true) {
        // Wait for a byte instead of spinning; the bound keeps a cleared `running` prompt.
        struct pollfd waiting {fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, READ_WAIT_MS);  // EINTR: go on to the attempt

        // Exactly one byte per read, so every byte after the terminator stays in the port.
        std::uint8_t value = 0;
        const ssize_t count = ::read(fd, &value, 1);
        const int readError = errno;
        if (count == 1) {
            if (value == byte) {
                end = ReadEnd::Terminator;
                return buffer;
            }
            buffer->push_back(value);
            if (buffer->size() >= maxLength) {
                end = ReadEnd::Limit;
                return buffer;
            }
        }
        if (!running) return buffer;

        // poll() reported the descriptor ready, yet no byte came: hang-up (the cable was
        // pulled), an error or a closed descriptor. Poll would return at once again, so pause.
        const bool broken =
            (waiting.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 || count == 0 ||
            (count < 0 && readError != EAGAIN && readError != EWOULDBLOCK && readError != EINTR);
        if (ready > 0 && count != 1 && broken) {
            std::this_thread::sleep_for(std::chrono::milliseconds(READ_WAIT_MS));
        }
    }
}

FrameBuffer read_byte(std::int32_t fd) {
    FrameBuffer buffer = makeFrameBuffer();
    if (fd < 0) return buffer;
    std::uint8_t value = 0;
    if (::read(fd, &value, 1) == 1) buffer->push_back(value);
    return buffer;
}

bool is_device_open(const char* path) {
    if (path == nullptr || *path == '\0') return false;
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
    // One buffer per thread, so that two threads logging at once do not overwrite each other.
    thread_local char buf[2048];
    std::size_t used = 0;
    buf[0] = '\0';
    if (text == nullptr) return buf;

    for (const char* p = text; *p != '\0'; ++p) {
        const auto value = static_cast<unsigned char>(*p);
        char escaped[5] = {};
        std::size_t width = 0;
        switch (value) {
            case '\t': std::memcpy(escaped, "\\t", width = 2); break;
            case '\n': std::memcpy(escaped, "\\n", width = 2); break;
            case '\r': std::memcpy(escaped, "\\r", width = 2); break;
            case 0x1B: std::memcpy(escaped, "\\e", width = 2); break;
            default:
                if (value >= 0x20 && value <= 0x7E) {
                    escaped[0] = static_cast<char>(value);
                    width = 1;
                } else {
                    std::snprintf(escaped, sizeof escaped, "\\%03o", static_cast<unsigned>(value));
                    width = 4;
                }
        }
        // An escape that would not fit with the terminating zero is not begun: the text is cut
        // at the last whole escape.
        if (used + width + 1 > sizeof buf) break;
        std::memcpy(buf + used, escaped, width);
        used += width;
        buf[used] = '\0';
    }
    return buf;
}

}  // namespace vornix
