// The serial port driver: free functions over POSIX termios. Opens ports with the device's line
// settings (each port's state its own), writes frames, reads up to a terminator, lists the ports.
// Called by the channel only (scan thread: open/close/list; read thread: read; senders: write).
// It writes its own diagnostics (not through the Logger) to a sink that defaults to
// standard error / standard output.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/FrameBuffer.h"

namespace vornix {

enum class DiagnosticStream { Out, Err };
using DiagnosticSink = std::function<void(DiagnosticStream, const std::string& text)>;
// Replaces where the driver's diagnostics go; an empty function restores stderr/stdout.
void set_diagnostic_sink(DiagnosticSink sink);

std::vector<std::string> get_port_paths();
// Opens and prepares the port; the descriptor, or -1 (reported) when it cannot be had. Every port
// opened keeps its own state: the line settings to restore, its read-loop flag, its wake-up.
std::int32_t open_serial_port(const char* path);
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
