// Reading a session file back (as SessionRecorder writes it): its first line and its events in
// the order written. For the transcript of the command-line tool and the window, and for the
// stand-in's replay. Pure: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/SessionFormat.h"

namespace vornix {

struct SessionHeader {
    std::string program;
    std::string toolVersion;
    std::string started;  // the time of day, as written
    std::vector<std::string> commandLine;
    std::optional<std::string> port;
};

struct SessionEvent {
    std::int64_t micros = 0;  // since the recording began
    SessionEventKind kind = SessionEventKind::End;
    std::uint64_t connection = 0;  // the port's n-th opening in the session; 0 for none
    std::string data;              // Write, Read: the bytes
    std::string port;              // Open, Attach, OpenFailed
    std::string error;             // OpenFailed, WriteFailed
    std::size_t awaited = 0;       // TimeOut
    std::size_t received = 0;      // TimeOut
};

struct SessionLog {
    SessionHeader header;
    std::vector<SessionEvent> events;
};

// Why a file is no session file of ours; the message names the line.
class SessionFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The whole file; throws SessionFileError. A last line cut short (a recording that ended with
// its program) is left out; any other line that is not an event of this version is an error.
SessionLog readSessionFile(const std::string& path);
SessionLog parseSessionLog(std::istream& in);

}  // namespace vornix
