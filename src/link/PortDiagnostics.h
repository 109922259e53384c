// Why a port cannot be used: who holds it (from /proc), which group owns its node and whether
// the user belongs to it, and the scan's quick judgement of an entry before and after the
// driver tried to open it. Pure inspection: nothing here keeps a port open. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/ScanReport.h"
#include "support/Result.h"

namespace vornix {

struct PortHolder {
    std::int32_t pid = 0;
    std::string command;  // /proc/PID/comm
};

// The processes with a descriptor open on the node `path` leads to, this process included, in
// PID order. Processes whose /proc entries this user may not read are not seen.
std::vector<PortHolder> findPortHolders(const std::string& path);

// The processes holding a lock on the node `path` leads to (/proc/locks): the ones that make it
// busy, as the driver locks every port it opens. In the order the kernel lists them.
std::vector<std::int32_t> findLockHolders(const std::string& path);

struct NodeGroup {
    std::string name;          // the group's name, or its number when it has none
    bool userInGroup = false;  // the user is a member (group database, or this process has it)
    bool active = false;       // this process has the group now
};

// The group owning the node `path` leads to; absent when the node cannot be examined.
std::optional<NodeGroup> nodeGroup(const std::string& path);

// Before opening: the candidate's outcome when its entry cannot hold a device at all (gone or a
// dangling link, not a character device, not readable and writable by this user); absent when
// it is worth opening.
std::optional<ScanCandidate> unfitCandidate(const std::string& path);

// After the driver failed to open `path`: why (busy with its holder, permission with the group,
// not a terminal, vanished), found by looking again without keeping the port. For a network
// address, the reason the failed open gave (`openFailure`).
ScanCandidate diagnoseFailedOpen(const std::string& path, const Error& openFailure = {});

}  // namespace vornix
