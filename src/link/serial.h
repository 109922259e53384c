// The serial port driver: free functions over POSIX termios. Opens one port at a time with
// the device's line settings, writes frames, reads up to a terminator, lists the ports.
// Called by the channel only (scan thread: open/close/list; read thread: read; senders: write).
// It writes its own diagnostics (not through the Logger) to a sink that defaults to
// standard error / standard output.
#pragma once

#include "support/FrameBuffer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <termios.h>
#include <vector>

namespace vornix {

// Module state: the attributes of the last port opened, and the flag that keeps a read loop
// going (true from a successful open until the start of a close).
extern struct termios gOriginalTTYAttrs;
extern std::atomic<bool> running;

enum class DiagnosticStream { Out, Err };
using DiagnosticSink = std::function<void(DiagnosticStream, const std::string& text)>;
// Replaces where the driver's diagnostics go; an empty function restores stderr/stdout.
void set_diagnostic_sink(DiagnosticSink sink);

std::vector<std::string> get_port_paths();
std::int32_t open_serial_port(const char* path);
// Clears `running`, waits until no read loop is left on `fd` (at most one wait step), then
// drains, restores the saved attributes and closes.
void close_serial_port(std::int32_t fd);
// Writes the whole frame; false (errno set) when the port refused it or took only a part.
bool send_frame(std::int32_t fd, const FrameBuffer& data);
FrameBuffer read_bytes_until_byte(std::int32_t fd, std::uint8_t byte);

// How a bounded read ended: at the terminator (consumed, not returned), because `running` was
// cleared (the port is being closed), or because `maxLength` bytes were collected first.
enum class ReadEnd { Terminator, Stopped, Limit };
// As above, but returns once `maxLength` bytes are collected, so that a line that never ends
// cannot grow without bound; `end` tells which of the three ended the read.
FrameBuffer read_bytes_until_byte(std::int32_t fd, std::uint8_t byte, std::size_t maxLength,
                                  ReadEnd& end);
// Upper bound of one wait for a byte: a cleared `running` is seen at least this promptly.
inline constexpr int READ_WAIT_MS = 20;
FrameBuffer read_byte(std::int32_t fd);
bool is_device_open(const char* path);
std::int32_t get_rts(std::int32_t fd);
std::int32_t get_cts(std::int32_t fd);
std::int32_t get_dtr(std::int32_t fd);
bool set_rts(std::int32_t fd, bool on);
bool set_dtr(std::int32_t fd, bool on);
const char* log_string(const char* text);

}  // namespace vornix
