// Inside the serial driver: how the bytes of an open port travel. A port is a terminal (a
// serial adapter, a pseudo-terminal), a raw TCP connection or a Telnet connection with the
// COM port option; the driver's waits, turns and lines are the same over each, and only the
// reads, writes and the close go through the transport. Not for use outside the driver.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
    // Writes the line bytes whole; false (errno set) when the port refused them or took a part.
    // `done` tells how many of them went out.
    virtual bool writeAll(int fd, const std::uint8_t* data, std::size_t length,
                          std::size_t& done) = 0;
    // Just before the descriptor is closed: gives back what the open changed.
    virtual void release(int fd) = 0;
};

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

// Writes all bytes to a socket without SIGPIPE at a closed far end; false (errno set) when it
// refused them or took only a part; `done` tells how many went out.
bool sendWhole(int fd, const std::uint8_t* data, std::size_t length, std::size_t& done);

}  // namespace vornix::serial_internal
