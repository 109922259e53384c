// The session file's vocabulary, shared by its writer (SessionRecorder) and its readers
// (SessionFile, the replay): the format's name and version, the event names, and the text form
// of the bytes that keeps every byte value. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vornix {

inline constexpr const char* SESSION_FORMAT = "vornix-session";
inline constexpr int SESSION_VERSION = 1;

// What a line of the file after the first one tells.
enum class SessionEventKind {
    Open,         // the tool opened a port ("port")
    Attach,       // a port already open when the recording began ("port")
    OpenFailed,   // an open that failed ("port", "error")
    Write,        // bytes the tool sent ("data")
    WriteFailed,  // a write the port refused ("error"); the part it took is a Write before it
    Read,         // bytes the tool received ("data"), as one read() took them
    HangUp,       // the port hung up or failed: nothing more came from it
    TimeOut,      // an exchange gave up waiting ("awaited", "received": reply counts)
    Close,        // the tool closed the port
    End,          // the recording ended
};

const char* sessionEventName(SessionEventKind kind);
std::optional<SessionEventKind> sessionEventKind(std::string_view name);

// The bytes as the text of a JSON string: printable ASCII stands for itself, `"` and `\` are
// escaped, LF CR tab as \n \r \t, every other byte as \u00XX. Each character of the string so
// read back is one byte (U+0000..U+00FF).
std::string sessionDataText(std::string_view bytes);
// The bytes of such a string as a JSON parser gives it (UTF-8); absent when it holds a character
// above U+00FF or is not UTF-8.
std::optional<std::string> sessionDataBytes(std::string_view utf8);

// A JSON string literal (quotes included) of any text: UTF-8 kept, control characters escaped.
std::string jsonQuoted(std::string_view text);

// Seconds with six decimals ("12.000250") of a time in microseconds.
std::string sessionSeconds(std::int64_t microseconds);

}  // namespace vornix
