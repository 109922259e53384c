// What one pass of the scan found on each candidate port, so that a scan that ends without a
// device can say why. Plain values: made by the scan thread, copied out to any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vornix {

// g++ takes a scoped enumerator for a shadow of the connection state of the same name.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
enum class ScanOutcome {
    Connected,         // opened and identified by its revision
    Silent,            // opened, but the revision read got no valid answer
    Busy,              // another descriptor holds the port exclusively
    PermissionDenied,  // the node may not be opened by this user
    NotATerminal,      // not a character device, or one that is not a terminal
    Vanished,          // gone (or a dangling link) by the time it was tried
    OpenFailed,        // could not be opened for another reason (the driver logged it)
    Unreachable,       // a network port that did not connect (`reason` says why)
};
#pragma GCC diagnostic pop

struct ScanCandidate {
    std::string path;
    ScanOutcome outcome = ScanOutcome::Silent;
    // Busy: the process holding the port, when /proc shows it (another user's is hidden).
    std::optional<std::int32_t> holderPid;
    std::string holderCommand;
    // PermissionDenied: the group owning the node (its name, or its number without one), whether
    // the user is a member in the group database, and whether this process has the group already
    // (a membership added since the login is not).
    std::string group;
    bool userInGroup = false;
    bool groupActive = false;
    // Unreachable: why, for a person ("connection refused", "no such host", ...).
    std::string reason;
};

// One pass: every candidate in the order tried.
using ScanReport = std::vector<ScanCandidate>;

// The clause a user reads: "PATH busy (held by PID 4242 minicom)", "PATH permission denied
// (group dialout; you are not in it)", "PATH not a terminal", "PATH silent", "PATH vanished",
// "PATH connected", "PATH could not be opened", "tcp://HOST:PORT connection refused".
std::string describeScanCandidate(const ScanCandidate& candidate);

}  // namespace vornix
