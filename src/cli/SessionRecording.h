// --record-session FILE: a session recorder set in the serial driver for the whole command and
// finished once it is done, so the file holds every byte of every port the command opened. A
// file that cannot be written is reported on stderr as one line, and the command goes on as it
// would without the option (its exit status is its own). Main thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "cli/Arguments.h"

namespace vornix {
class SessionRecorder;
}

namespace vornix::cli {

class SessionRecording {
public:
    SessionRecording(const Options& options, int argc, const char* const* argv);
    ~SessionRecording();
    SessionRecording(const SessionRecording&) = delete;
    SessionRecording& operator=(const SessionRecording&) = delete;

private:
    std::string m_path;
    std::shared_ptr<SessionRecorder> m_recorder;
    // Set by the recorder's thread once it has reported a failure.
    std::shared_ptr<std::atomic<bool>> m_reported;
};

}  // namespace vornix::cli
