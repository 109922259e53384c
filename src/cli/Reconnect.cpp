#include "cli/Reconnect.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "cli/ExitStatus.h"
#include "cli/Interruption.h"
#include "cli/Output.h"
#include "cli/Ports.h"
#include "cli/Session.h"
#include "link/PortFolderWatcher.h"
#include "link/PortFolders.h"

namespace vornix::cli {

namespace {

using namespace std::chrono_literals;

constexpr auto NO_PORT_WAIT = 1h;  // any bound: the wait ends at a folder's change or a signal
// A candidate that is there but did not answer two scan passes is tried again after this
// pause, or at once when a port folder changes.
constexpr auto SILENT_RETRY = 1s;

std::vector<std::string> foldersToWatch(const std::optional<std::string>& fixedPort) {
    if (!fixedPort) return get_port_folders();
    const auto parent = std::filesystem::path(*fixedPort).parent_path();
    return {parent.empty() ? std::string(".") : parent.string()};
}

bool anyCandidatePresent(const std::optional<std::string>& fixedPort) {
    for (const auto& path : candidatePorts(fixedPort)) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) return true;  // also follows the link to its node
    }
    return false;
}

void note(const std::string& message) { fail(EXIT_OK, message); }

}  // namespace

std::unique_ptr<Session> awaitDevice(const Options& options, const GracefulStop& stop,
                                     const std::string& lostRevision) {
    note("waiting for the device to come back (Ctrl-C ends)");
    // Watching starts before the first look, so an entry made in between is not missed.
    PortFolderWatcher watcher(foldersToWatch(options.port));
    for (;;) {
        if (stop.signal() != 0) return nullptr;
        const bool present = anyCandidatePresent(options.port);
        if (present) {
            auto session = std::make_unique<Session>(options.port);
            if (session->connect()) {
                const std::string revision = session->revision();
                std::string message = "device back on " + session->port();
                if (revision != lostRevision) {
                    message.append(" with revision ").append(revision);
                    message.append(" (was ").append(lostRevision).append(")");
                }
                note(message);
                return session;
            }
        }
        // Without inotify (the user's limit reached) the scan's pace is all there is.
        const bool paced = present || !watcher.isWatching();
        const auto wake = stop.waitFor(paced ? std::chrono::milliseconds(SILENT_RETRY)
                                             : std::chrono::milliseconds(NO_PORT_WAIT),
                                       watcher.isWatching() ? watcher.fd() : -1);
        if (wake == GracefulStop::Wake::Signal) return nullptr;
        if (wake == GracefulStop::Wake::OutputClosed) throwOutputClosed();
        watcher.takeChanges();  // only the wake matters; the next look lists the ports afresh
    }
}

}  // namespace vornix::cli
