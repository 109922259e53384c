// One open port: its descriptor (which holds the port's lock, so that no second open of it
// through this driver succeeds), its wake-up, how its bytes travel (a terminal, which keeps
// the line settings found at open for the close to restore, or a network connection), and
// the bytes read from it that make no whole line yet. Destroying it drains, restores and
// closes. Its reads are for one reader at a time (the channel's read thread); writes, stop()
// and the state queries may come from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/Timing.h"
#include "support/FrameBuffer.h"
#include "support/Result.h"
#include "support/UniqueFd.h"
#include "support/WakeEvent.h"

namespace vornix {

namespace serial_internal {
class PortTransport;
struct OpenedLine;
}  // namespace serial_internal

// How the taking of a line ended: at the terminator (consumed, not returned), because the port
// was stopped, or because the length limit was reached first.
enum class ReadEnd { Terminator, Stopped, Limit };

class SerialPort {
public:
    using Clock = std::chrono::steady_clock;

    // Opens and prepares `path`: a terminal's node (115200 8N1, raw, exclusive, its unread
    // input dropped), or a network address (tcp://HOST:PORT, rfc2217://HOST:PORT; see
    // NetworkAddress.h), connected within the reply time-out of `timing`. Each failed step is
    // reported to the driver's diagnostics and noted in a recorded session.
    static Result<std::unique_ptr<SerialPort>> open(const std::string& path,
                                                    const Timing& timing = {});
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    int fd() const { return m_fd.get(); }
    const std::string& path() const { return m_path; }

    // Writes the bytes whole; the error carries errno when the port refused them or took only a
    // part. What went out is noted in a recorded session.
    Result<void> write(std::span<const std::uint8_t> bytes);

    // The read side, for one reader at a time.
    // Waits until the port has bytes to read or has hung up (true: fill() tells which), or is
    // stopped or `deadline` has passed (false). Once the port is broken only the stop and the
    // deadline end the wait, so that a dead port never wakes it.
    bool waitForBytes(Clock::time_point deadline = Clock::time_point::max());
    // Takes what the port has now, in one read() that does not wait; false once the port has
    // hung up or failed (it is not read again).
    bool fill();
    // The first whole line held, up to `byte` (consumed, not returned), or its first
    // `maxLength` bytes when no terminator comes that soon (ReadEnd::Limit); absent while the
    // held bytes make no such line. Reads nothing from the port.
    std::optional<FrameBuffer> takeLine(std::uint8_t byte, std::size_t maxLength, ReadEnd& end);
    // What is held of an unfinished line (all that is held once no whole line is left).
    FrameBuffer takeRest();
    // The first byte held, else one read of what the port has now; absent when there is none.
    std::optional<std::uint8_t> takeByte();

    // Ends the wait under way at once and lets no later one wait; writes still go out.
    void stop();
    bool stopped() const { return m_stopped; }
    // True once the port has hung up or failed (a network port: the far end closed or reset the
    // connection): nothing more comes from it.
    bool broken() const { return m_broken; }

    // An exchange gave up waiting for its replies: a time-out in a recorded session.
    void noteReplyTimeOut(std::size_t awaited, std::size_t received) const;

private:
    SerialPort(std::string path, serial_internal::OpenedLine line);
    void markBroken();

    const std::string m_path;
    UniqueFd m_fd;
    std::unique_ptr<serial_internal::PortTransport> m_transport;
    WakeEvent m_wake;  // in every wait beside the port: signalled once stopped
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_broken{false};
    // Taken from the port and not yet handed out: a line stays here until it is whole.
    std::vector<std::uint8_t> m_pending;
};

}  // namespace vornix
