// The serial driver's own business beside the ports: where its diagnostics go, the session
// recorder and the ports it is told of, the thin reads and writes over a port, modem lines,
// and the printable form of a byte string. The port itself is in SerialPort.cpp, the terminal
// in serial_terminal.cpp, the network transports in serial_network.cpp, the port list in
// serial_ports.cpp.
#include "link/serial.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string>

#include "link/NetworkAddress.h"
#include "link/SessionRecorder.h"
#include "link/serial_transport.h"
#include "support/ErrorText.h"
#include "support/WriteAll.h"

namespace vornix {

namespace {

// One write per message, so that lines from different threads never interleave; a stream that
// refuses it has nowhere else to say so.
void defaultSink(DiagnosticStream stream, const std::string& text) {
    [[maybe_unused]] const Result<void> written =
        writeAll(stream == DiagnosticStream::Err ? STDERR_FILENO : STDOUT_FILENO, text);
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

// The session recorder and the ports open now; one lock for both, so that no port opens or
// closes between a recorder's attach notes and its taking over.
std::mutex gRecorderMutex;
std::shared_ptr<SessionRecorder> gRecorder;
std::vector<const SerialPort*> gOpenPorts;

}  // namespace

namespace serial_internal {

void reportDiagnostic(DiagnosticStream stream, const std::string& text) {
    diagnostic(stream, "%s", text.c_str());
}

void reportOpenStep(const char* format, const char* path, int error) {
    const int kept = errno;
    diagnostic(DiagnosticStream::Err, format, path, errorText(error).c_str(), error);
    errno = kept;
}

std::shared_ptr<SessionRecorder> sessionRecorder() {
    std::lock_guard lock(gRecorderMutex);
    return gRecorder;
}

void notePortOpened(const SerialPort& port) {
    std::lock_guard lock(gRecorderMutex);
    gOpenPorts.push_back(&port);
    if (gRecorder) gRecorder->noteOpen(port.fd(), port.path());
}

void notePortClosed(const SerialPort& port) {
    std::lock_guard lock(gRecorderMutex);
    std::erase(gOpenPorts, &port);
    if (gRecorder) gRecorder->noteClose(port.fd());
}

void noteFailedOpen(const std::string& path, int error) {
    if (const auto recorder = sessionRecorder()) recorder->noteOpenFailed(path, error);
}

}  // namespace serial_internal

void set_session_recorder(std::shared_ptr<SessionRecorder> recorder) {
    std::lock_guard lock(gRecorderMutex);
    if (recorder) {
        for (const SerialPort* port : gOpenPorts) recorder->noteAttach(port->fd(), port->path());
    }
    gRecorder = std::move(recorder);
}

void set_diagnostic_sink(DiagnosticSink sink) {
    std::lock_guard lock(gSinkMutex);
    gSink = sink ? std::move(sink) : DiagnosticSink(defaultSink);
}

Result<void> send_frame(SerialPort& port, const FrameBuffer& data) {
    if (!data) return ok();
    return port.write(*data);
}

FrameBuffer read_bytes_until_byte(SerialPort& port, std::uint8_t byte, std::size_t maxLength,
                                  ReadEnd& end) {
    while (true) {
        if (auto line = port.takeLine(byte, maxLength, end)) return std::move(*line);
        if (port.stopped()) {
            // Stopped: what was taken of the unfinished line is handed out.
            end = ReadEnd::Stopped;
            return port.takeRest();
        }
        if (port.waitForBytes()) port.fill();
    }
}

FrameBuffer read_bytes_until_byte(SerialPort& port, std::uint8_t byte) {
    ReadEnd end = ReadEnd::Stopped;
    return read_bytes_until_byte(port, byte, std::numeric_limits<std::size_t>::max(), end);
}

FrameBuffer read_byte(SerialPort& port) {
    FrameBuffer buffer = makeFrameBuffer();
    if (const auto byte = port.takeByte()) buffer->push_back(*byte);
    return buffer;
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
