#include "cli/SessionRecording.h"

#include <unistd.h>

#include <atomic>
#include <vector>

#include "cli/Output.h"
#include "link/SessionRecorder.h"
#include "link/serial.h"

namespace vornix::cli {

namespace {

// One write of one line, from whichever thread notices: no flush of stdout, which belongs to the
// main thread.
void warn(const std::string& message) {
    const std::string line = "vornix-conf: " + printable(message) + "\n";
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

SessionRecording::SessionRecording(const Options& options, int argc, const char* const* argv) {
    if (!options.recordSession) return;
    m_path = *options.recordSession;
    SessionRecorder::Description description;
    description.program = "vornix-conf";
    description.commandLine.assign(argv, argv + argc);
    description.port = options.port;
    // Only a flag is shared with the recorder's thread, never this object.
    auto reported = std::make_shared<std::atomic<bool>>(false);
    const std::string path = m_path;
    std::string why;
    m_recorder = SessionRecorder::start(
        m_path, description,
        [reported, path](const std::string& failure) {
            reported->store(true);
            warn("the session recording " + path + " stopped: " + failure +
                 " (the command goes on)");
        },
        why);
    m_reported = reported;
    if (!m_recorder) {
        warn("cannot record the session to " + m_path + ": " + why +
             " (the command goes on without a recording)");
        return;
    }
    set_session_recorder(m_recorder);
}

SessionRecording::~SessionRecording() {
    if (!m_recorder) return;
    set_session_recorder(nullptr);
    const auto failure = m_recorder->finish();
    if (failure && !m_reported->load()) {
        warn("the session recording " + m_path + " is incomplete: " + *failure);
    }
}

}  // namespace vornix::cli
