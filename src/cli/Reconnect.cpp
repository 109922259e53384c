/*
 * Alternates between looking for a candidate port and sleeping until something may have changed.
 * Each attempt uses a fresh Session, which is handed to the caller on success and destroyed before
 * the wait on failure. A signal ends the loop with null, and a closed output ends it through
 * throwOutputClosed().
 */
#include "cli/Reconnect.h"

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "cli/ExitStatus.h"
#include "cli/Interruption.h"
#include "cli/Output.h"
#include "cli/Session.h"
#include "link/DeviceReturnWatch.h"

namespace vornix::cli {

namespace {

using namespace std::chrono_literals;

constexpr auto NO_PORT_WAIT = 1h;  // any bound: the wait ends at a folder's change or a signal

// fail() is used for its message alone; its status is dropped because the command goes on.
void note(const std::string& message) { fail(EXIT_OK, message); }

}  // namespace

std::unique_ptr<Session> awaitDevice(const Options& options, const GracefulStop& stop,
                                     const std::string& lostRevision) {
    note("waiting for the device to come back (Ctrl-C ends)");
    std::optional<std::vector<std::string>> fixedPorts;
    if (options.port) fixedPorts = std::vector<std::string>{*options.port};
    DeviceReturnWatch watch(std::move(fixedPorts));
    for (;;) {
        // Looked at on each round, since a signal may have come during a connection attempt,
        // outside waitFor().
        if (stop.signal() != 0) return nullptr;
        const bool present = watch.anyCandidatePresent();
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
        // The pace depends on whether a candidate was present; without a time from the watch, the
        // long bound applies.
        const auto wait = watch.nextLookAfter(present).value_or(NO_PORT_WAIT);
        const auto wake = stop.waitFor(wait, watch.fd());
        if (wake == GracefulStop::Wake::Signal) return nullptr;
        if (wake == GracefulStop::Wake::OutputClosed) throwOutputClosed();
        // Taken before the next look at the ports, so a change that comes after that look can
        // still end the next wait.
        watch.takeChanges();
    }
}

}  // namespace vornix::cli
