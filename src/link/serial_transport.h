// Inside the serial driver: how the bytes of an open port travel. A port is a terminal (a
// serial adapter, a pseudo-terminal), a raw TCP connection or a Telnet connection with the
// COM port option; the port's waits and lines are the same over each, and only the reads,
// writes and the close go through the transport. Not for use outside the driver.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "link/serial.h"
#include "support/Result.h"
#include "support/UniqueFd.h"

namespace vornix {
class SerialPort;
class SessionRecorder;
}  // namespace vornix

namespace vornix::serial_internal {

class PortTransport {
public:
    enum class Kind { Terminal, RawTcp, Telnet };

    virtual ~PortTransport() = default;
    virtual Kind kind() const = 0;
    // One read() of what the descriptor has now, the line's bytes among them appended to
    // `bytes`: the count read (0 at the far end's close or hang-up, -1 with errno set). Over
    // Telnet the count may be above 0 with no line byte in it (only the other end's commands).
    virtual ssize_t readInto(int fd, std::vector<std::uint8_t>& bytes) = 0;
    // Writes the line bytes whole; the error carries errno when the port refused them or took
    // a part. `done` tells how many of them went out.
    virtual Result<void> write(int fd, std::span<const std::uint8_t> bytes, std::size_t& done) = 0;
    // Just before the descriptor is closed: gives back what the open changed.
    virtual void release(int fd) = 0;
};

// A line just opened: its descriptor, how its bytes travel, and line bytes that came during
// the open (a Telnet negotiation's).
struct OpenedLine {
    UniqueFd fd;
    std::unique_ptr<PortTransport> transport;
    std::vector<std::uint8_t> early;
};

// Opens and prepares a terminal with the device's line settings; each failed step reported.
Result<OpenedLine> openTerminal(const char* path);
// Opens a port reached over the network (`path` is its address), within `timeout` (one
// reply's time); the reason of a failure reported.
Result<OpenedLine> openNetworkPort(const char* path, std::chrono::milliseconds timeout);

// Raw TCP: the line's bytes as they are.
std::unique_ptr<PortTransport> makeRawTcpTransport();

// Telnet with the COM port option. `negotiate` sends this end's requests and waits until the
// server has answered the COM port option or `deadline` has passed, keeping any line bytes
// that came meanwhile in `early`; once the server takes the option, the line is set to 115200
// bit/s, 8 data bits, no parity, 1 stop bit, no flow control. False only when the connection
// failed (errno set); a server that does not take the option is reported and used as it is.
class TelnetTransport : public PortTransport {
public:
    virtual bool negotiate(int fd, std::chrono::steady_clock::time_point deadline,
                           std::vector<std::uint8_t>& early) = 0;
};
std::unique_ptr<TelnetTransport> makeTelnetTransport(std::string portName);

// Writes all bytes to a socket without SIGPIPE at a closed far end; the error carries errno
// when it refused them or took only a part; `done` tells how many went out.
Result<void> sendWhole(int fd, std::span<const std::uint8_t> bytes, std::size_t& done);

// The driver's diagnostics, to the sink set with set_diagnostic_sink.
void reportDiagnostic(DiagnosticStream stream, const std::string& text);
// The message of a failed step of an open: `format` takes the path, the error text and
// errno, in that order. Keeps errno.
void reportOpenStep(const char* format, const char* path, int error);

// The session recorder, while one is set (set_session_recorder).
std::shared_ptr<SessionRecorder> sessionRecorder();
// The ports open now, for a recorder set while they are: each port enters at its open (noted
// as opened) and leaves at its close (noted as closed), before its number is free again.
void notePortOpened(const SerialPort& port);
void notePortClosed(const SerialPort& port);
// A failed open, for a recorded session (`error` an errno value).
void noteFailedOpen(const std::string& path, int error);

}  // namespace vornix::serial_internal
