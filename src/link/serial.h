// The serial port driver: free functions over POSIX termios. Opens ports with the device's line
// settings (each port's state its own), writes frames, reads up to a terminator, lists the ports.
// Called by the channel only (scan thread: open/close/list; read thread and exchanges: read, in
// turns; senders: write).
// It writes its own diagnostics (not through the Logger) to a sink that defaults to
// standard error / standard output.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/FrameBuffer.h"

namespace vornix {

class SessionRecorder;

enum class DiagnosticStream { Out, Err };
using DiagnosticSink = std::function<void(DiagnosticStream, const std::string& text)>;
// Replaces where the driver's diagnostics go; an empty function restores stderr/stdout.
void set_diagnostic_sink(DiagnosticSink sink);

// Session recording: from now on every port the driver holds tells `recorder` its openings,
// failed opens, bytes written and read, hang-up and closing (a port open already is noted as
// attached); an empty pointer ends that. Recording takes nothing from the line and waits for
// no disk: the recorder only queues what it is told.
void set_session_recorder(std::shared_ptr<SessionRecorder> recorder);
// An exchange on `fd` gave up waiting for its replies: a time-out in the session recorded.
void note_reply_time_out(std::int32_t fd, std::size_t awaited, std::size_t received);

std::vector<std::string> get_port_paths();
// Opens and prepares the port; the descriptor, or -1 (reported) when it cannot be had. Every port
// opened keeps its own state: the line settings to restore, its read-loop flag, its wake-up.
// `path` is a terminal's node, or a network address (tcp://HOST:PORT, rfc2217://HOST:PORT;
// see NetworkAddress.h): then the connection is made within the reply time-out, and for
// rfc2217:// the far end's line is set as a terminal's is here.
std::int32_t open_serial_port(const char* path);
// Why this thread's last open_serial_port of a network address failed, for a person
// ("connection refused", "no such host", "port 0 is not 1 to 65535"); empty when it did not.
std::string last_open_failure();
// True once the port has hung up or failed (a network port: the far end closed or reset the
// connection): nothing more comes from it. False for a descriptor the driver does not hold.
bool is_port_broken(std::int32_t fd);
// True from a successful open of `fd` until stop_reading or close_serial_port begins on it.
bool is_port_running(std::int32_t fd);
// Ends every read on `fd` at once (each returns what it has collected, ReadEnd::Stopped) and
// lets no new one wait; the port stays open. Touches no other port.
void stop_reading(std::int32_t fd);
// Stops the reads on `fd`, waits until none is left in the driver on it (at once, as they wake
// at the stop; at most CLOSE_WAIT), then drains, restores the line settings saved at its open
// and closes. When a read is still in after CLOSE_WAIT, the descriptor is closed by that read
// as it leaves instead: a number is never closed under a read in progress.
void close_serial_port(std::int32_t fd);
inline constexpr std::chrono::milliseconds CLOSE_WAIT{2000};
// Writes the whole frame; false (errno set) when the port refused it or took only a part.
bool send_frame(std::int32_t fd, const FrameBuffer& data);
// Collects bytes up to `byte` (consumed, not returned). Waits in poll() without a time-out
// until bytes come or the port is stopped; takes what is there in one read() and keeps what
// follows the terminator for the next call. A descriptor this driver did not open is not read.
FrameBuffer read_bytes_until_byte(std::int32_t fd, std::uint8_t byte);

// How a bounded read ended: at the terminator (consumed, not returned), because the port was
// stopped (it is being closed), or because `maxLength` bytes were collected first.
enum class ReadEnd { Terminator, Stopped, Limit };
// As above, but returns once `maxLength` bytes are collected, so that a line that never ends
// cannot grow without bound; `end` tells which of the three ended the read.
FrameBuffer read_bytes_until_byte(std::int32_t fd, std::uint8_t byte, std::size_t maxLength,
                                  ReadEnd& end);
// Waits without a time-out until the port has bytes to read or has hung up (true), or is stopped
// (false). Bytes or a hang-up during another thread's exclusive ReadTurn do not end the wait
// (they do once it ends); once the port is known to be broken, only the stop does.
bool wait_for_bytes(std::int32_t fd);

struct PortState;

// A thread's turn at reading a port: the bytes the driver holds for it and its reads are the
// holder's alone while it lasts, so that lines are taken and handed on in the order they came.
// An exclusive turn (an exchange that collects its own replies on the calling thread, with no
// hand-off between threads) also keeps the port's bytes from waking wait_for_bytes elsewhere;
// that wait goes on once the turn ends. One exclusive turn at a time per port: the exchange
// lock, under which every exchange runs, sees to that.
class ReadTurn {
public:
    enum class Kind { Shared, Exclusive };
    ReadTurn(std::int32_t fd, Kind kind);
    // Only if no other turn is held now: else held() is false (the port's reader goes back to
    // wait_for_bytes, which an exclusive turn does not let wake before it ends).
    ReadTurn(std::int32_t fd, Kind kind, std::try_to_lock_t);
    ~ReadTurn();
    ReadTurn(const ReadTurn&) = delete;
    ReadTurn& operator=(const ReadTurn&) = delete;

    // False when the driver did not open the descriptor (or has closed it), or the turn was
    // only tried for and another was held.
    bool held() const { return m_port != nullptr; }
    // The first whole line held, up to `byte` (consumed, not returned), or its first
    // `maxLength` bytes when no terminator comes that soon (ReadEnd::Limit); absent while the
    // held bytes make no such line. Reads nothing from the port.
    std::optional<FrameBuffer> takeLine(std::uint8_t byte, std::size_t maxLength, ReadEnd& end);
    // What is held of an unfinished line (all that is held once no whole line is left).
    FrameBuffer takeRest();
    // Takes what the port has now, in one read() that does not wait; false once the port has
    // hung up or failed (it is not read again).
    bool fill();
    // An exclusive turn's wait for bytes: true when they came; false when the port was stopped
    // or is broken, `deadline` passed, or `cancel` (a descriptor, -1 for none) became readable.
    bool waitForBytes(std::chrono::steady_clock::time_point deadline, int cancel);

private:
    void take(bool onlyIfFree);

    std::int32_t m_fd;
    Kind m_kind;
    std::shared_ptr<PortState> m_port;
    std::unique_lock<std::mutex> m_lock;  // the port's read lock, for the whole turn
};

// One byte: the first the driver holds for the port, else one read() of one byte.
FrameBuffer read_byte(std::int32_t fd);
bool is_device_open(const char* path);
std::int32_t get_rts(std::int32_t fd);
std::int32_t get_cts(std::int32_t fd);
std::int32_t get_dtr(std::int32_t fd);
bool set_rts(std::int32_t fd, bool on);
bool set_dtr(std::int32_t fd, bool on);
// The text with each byte that is not printable escaped (tab, LF, CR, ESC as \t \n \r \e,
// others in octal), whole however long; valid until the calling thread's next call.
const char* log_string(const char* text);

}  // namespace vornix
