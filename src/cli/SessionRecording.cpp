#include "cli/SessionRecording.h"

#include <unistd.h>

#include <atomic>
#include <vector>

#include "cli/Output.h"
#include "link/SessionRecorder.h"
#include "link/serial.h"
#include "records/PostgresRecords.h"

namespace vornix::cli {

namespace {

// One write of one line, from whichever thread notices: no flush of stdout, which belongs to the
// main thread.
void warn(const std::string& message) {
    const std::string line = "vornix-conf: " + printable(message) + "\n";
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

// One word of the command line, "URI" or "--option=URI", without a password in the URI.
std::string withoutPasswordIn(const std::string& word) {
    const auto scheme = word.find("://");
    const auto equals = word.find('=');
    if (scheme == std::string::npos) return word;
    if (equals == std::string::npos || equals > scheme) return withoutPassword(word);
    return word.substr(0, equals + 1) + withoutPassword(word.substr(equals + 1));
}

}  // namespace

SessionRecording::SessionRecording(const Options& options, int argc, const char* const* argv) {
    if (!options.recordSession) return;
    m_path = *options.recordSession;
    SessionRecorder::Description description;
    description.program = "vornix-conf";
    // The file goes to support: a database password given with --record stays here.
    for (int i = 0; i < argc; ++i) description.commandLine.push_back(withoutPasswordIn(argv[i]));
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
