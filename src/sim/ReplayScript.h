// The device's side of a recorded session, ready to be played back (vornix-devsim --replay):
// for each time the tool opened the device's port, the requests it sent in order and what came
// back, each piece of it timed from the request it follows; and the matching of the requests a
// tool sends now against them. Pure: built once from the file, then used by the replay's thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/SessionFile.h"
#include "support/Result.h"

namespace vornix::sim {

using Micros = std::chrono::microseconds;

// Bytes the device sent, as one read of the tool took them, and when: `delay` after the moment
// its anchor (a request, or the opening) reached the device.
struct ReplayOutput {
    std::string bytes;
    Micros delay{0};
};

struct ReplayRequest {
    std::string bytes;  // as the tool wrote it: "G\n\r"
    std::vector<ReplayOutput> outputs;
    Micros at{0};  // when it was written, after the opening
};

// An anchor: 0 for the opening, i + 1 for request i.
using ReplayAnchor = std::size_t;

// The port went away once the requests recorded before it were answered: `at` after the
// opening, so `at` minus the recorded time of whichever of them reached the replay last.
struct ReplayHangUp {
    std::size_t after = 0;  // requests recorded before it
    Micros at{0};
};

struct ReplayConnection {
    std::uint64_t number = 0;  // "conn" in the file
    std::vector<ReplayOutput> atOpen;
    std::vector<ReplayRequest> requests;
    std::optional<ReplayHangUp> hangUp;
    // After a hang-up: how long the port stayed away before the tool opened it again (to the
    // middle of the gap after its last failed open), or until the recording ended.
    Micros awayAfterHangUp{0};
};

struct ReplayScript {
    std::string port;  // the device's port as recorded
    std::vector<ReplayConnection> connections;
};

// The script of the port that received the most bytes; an error when the recording opened no
// port.
Result<ReplayScript> buildReplayScript(const SessionLog& log);

// Cuts whole requests off the front of `pending`: each ends at a line feed, and the carriage
// return right after it belongs to it. A line feed at the very end is cut too; a carriage
// return that follows it later opens the next piece and is added to it by the caller.
std::vector<std::string> cutRequests(std::string& pending);

// Matches the requests of one opening against the recorded ones, in the documented rule:
// the next unanswered recorded request is expected; a request that differs is reported and
// answered as the earliest unanswered recorded one with the same bytes (out of order), else as
// the last recorded one with those bytes anywhere (asked again), else not at all. Once a
// request was answered out of order, the next one that again differs from the expected gives
// up the requests passed over.
class ReplayMatcher {
public:
    ReplayMatcher(const ReplayScript& script, std::size_t connection);

    struct Answer {
        const ReplayRequest* request = nullptr;  // whose outputs to play; none: silence
        std::optional<ReplayAnchor> anchor;      // in this connection, when it is one of it
        std::vector<std::string> reports;        // what differs from the recording
    };
    Answer match(const std::string& bytes);
    // The recorded requests of this opening not asked yet (those given up were reported).
    std::vector<std::size_t> unanswered() const;
    bool anyAsked() const { return m_asked; }
    // Whether each of the first `count` recorded requests was answered or given up.
    bool answeredUpTo(std::size_t count) const;

private:
    std::optional<std::size_t> expected() const;
    std::string label(std::size_t index) const;

    const ReplayScript& m_script;
    const ReplayConnection& m_connection;
    std::vector<bool> m_done;  // answered or given up
    std::optional<std::size_t> m_outOfOrder;
    bool m_asked = false;
};

}  // namespace vornix::sim
