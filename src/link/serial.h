// The serial driver's free functions: the machine's ports, the driver's diagnostics and the
// session recording of every port open, modem lines, and thin reads and writes over an open
// SerialPort (which owns everything of one port; see SerialPort.h).
// It writes its own diagnostics (not through the Logger) to a sink that defaults to
// standard error / standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/SerialPort.h"
#include "support/FrameBuffer.h"
#include "support/Result.h"

namespace vornix {

class SessionRecorder;

enum class DiagnosticStream { Out, Err };
using DiagnosticSink = std::function<void(DiagnosticStream, const std::string& text)>;
// Replaces where the driver's diagnostics go; an empty function restores stderr/stdout.
void set_diagnostic_sink(DiagnosticSink sink);

// Session recording: from now on every port open tells `recorder` its openings, failed opens,
// bytes written and read, hang-up and closing (a port open already is noted as attached); an
// empty pointer ends that. Recording takes nothing from the line and waits for no disk: the
// recorder only queues what it is told.
void set_session_recorder(std::shared_ptr<SessionRecorder> recorder);

std::vector<std::string> get_port_paths();

// Writes the whole frame (nothing for an empty one); the error carries errno when the port
// refused it or took only a part.
Result<void> send_frame(SerialPort& port, const FrameBuffer& data);
// Collects bytes up to `byte` (consumed, not returned), or `maxLength` of them when no
// terminator comes that soon, waiting without a time-out until they come or the port is
// stopped (then what was collected is returned); `end` tells which of the three ended it.
// Keeps what follows for the next read.
FrameBuffer read_bytes_until_byte(SerialPort& port, std::uint8_t byte, std::size_t maxLength,
                                  ReadEnd& end);
FrameBuffer read_bytes_until_byte(SerialPort& port, std::uint8_t byte);
// One byte: the first held for the port, else one read() of what it has now; empty if none.
FrameBuffer read_byte(SerialPort& port);

bool is_device_open(const char* path);
// The modem lines of a terminal's descriptor: 1 or 0, -1 when it refuses (a pseudo-terminal
// does) or `fd` is negative.
std::int32_t get_rts(std::int32_t fd);
std::int32_t get_cts(std::int32_t fd);
std::int32_t get_dtr(std::int32_t fd);
bool set_rts(std::int32_t fd, bool on);
bool set_dtr(std::int32_t fd, bool on);
// The text with each byte that is not printable escaped (tab, LF, CR, ESC as \t \n \r \e,
// others in octal), whole however long; valid until the calling thread's next call.
const char* log_string(const char* text);

}  // namespace vornix
