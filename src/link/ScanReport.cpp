#include "link/ScanReport.h"

namespace vornix {

namespace {

std::string permissionClause(const ScanCandidate& c) {
    if (c.group.empty()) return "permission denied";
    std::string clause = "permission denied (group " + c.group;
    // Membership is tested first: groupActive is false by default, so a non-member would otherwise
    // be told to log in again, which cannot help.
    if (!c.userInGroup) {
        clause += "; you are not in it";
    } else if (!c.groupActive) {
        clause += "; you joined it after logging in: log in again";
    }
    return clause + ")";
}

}  // namespace

std::string describeScanCandidate(const ScanCandidate& c) {
    std::string clause;
    switch (c.outcome) {
        case ScanOutcome::Connected:
            clause = "connected";
            break;
        case ScanOutcome::Silent:
            clause = "silent";
            break;
        case ScanOutcome::Busy:
            clause = "busy";
            if (c.holderPid) {
                clause += " (held by PID " + std::to_string(*c.holderPid);
                if (!c.holderCommand.empty()) clause += " " + c.holderCommand;
                clause += ")";
            }
            break;
        case ScanOutcome::PermissionDenied:
            clause = permissionClause(c);
            break;
        case ScanOutcome::NotATerminal:
            clause = "not a terminal";
            break;
        case ScanOutcome::Vanished:
            clause = "vanished";
            break;
        case ScanOutcome::OpenFailed:
            clause = "could not be opened";
            break;
        case ScanOutcome::Unreachable:
            clause = c.reason.empty() ? "could not be reached" : c.reason;
            break;
    }
    return c.path + " " + clause;
}

}  // namespace vornix
