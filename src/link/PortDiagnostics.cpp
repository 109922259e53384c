/*
 * Explains why a port cannot be used by inspecting its node, the group database and /proc.
 * unfitCandidate judges a path from stat and access alone, while diagnoseFailedOpen repeats that
 * judgement and then opens the node briefly to tell a busy port from a vanished or unfit one. Busy
 * and permission results also name the holding process or the owning group where these can be
 * found. Nothing is cached, so an answer describes the moment of the call and may be outdated
 * right after.
 */
#include "link/PortDiagnostics.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "link/NetworkAddress.h"
#include "link/serial.h"
#include "support/FileText.h"
#include "support/ProcessEnvironment.h"
#include "support/UniqueFd.h"

namespace vornix {

namespace {

namespace fs = std::filesystem;

// Character devices are compared by device number, so two nodes made for the same device count as
// one; anything else has to be the same inode on the same file system.
bool sameNode(const struct stat& a, const struct stat& b) {
    if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The kernel ends comm with a newline, which is cut off. A process that has ended meanwhile gives
// an empty name.
std::string commandOf(const fs::path& processDir) {
    const std::string command = readFileText((processDir / "comm").string(), 256).value_or("");
    return command.substr(0, command.find('\n'));
}

std::optional<std::int32_t> pidOf(const std::string& name) {
    if (name.empty() ||
        !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(std::strtol(name.c_str(), nullptr, 10));
}

std::string groupName(gid_t gid) {
    std::vector<char> buffer(4096);
    group entry{};
    group* found = nullptr;
    // The buffer doubles from 4096 bytes while the group's entry does not fit, at most eight
    // times, to 1048576; a group still not found is given by its number.
    while (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    return found != nullptr ? std::string(found->gr_name) : std::to_string(gid);
}

bool processHasGroup(gid_t gid) {
    // getgroups may leave out the effective group, so it is tested by itself.
    if (::getegid() == gid) return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// Membership in the group database, which a login picks up (the process may not have it yet).
bool userListedInGroup(gid_t gid) {
    const auto user = currentUser();
    if (!user) return false;
    if (user->primaryGroup == gid) return true;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // When 64 slots are too few the call fails but puts the needed number in count, so the second
    // try has room.
    if (::getgrouplist(user->name.c_str(), user->primaryGroup, groups.data(), &count) == -1) {
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(user->name.c_str(), user->primaryGroup, groups.data(), &count) == -1)
            return false;
    }
    // Unfilled slots hold 0, which is root's group; without the cut, gid 0 would seem to be listed
    // for a user with fewer groups than slots.
    groups.resize(static_cast<std::size_t>(count));
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

ScanCandidate withOutcome(const std::string& path, ScanOutcome outcome) {
    ScanCandidate candidate;
    candidate.path = path;
    candidate.outcome = outcome;
    return candidate;
}

ScanCandidate permissionDenied(const std::string& path) {
    ScanCandidate candidate = withOutcome(path, ScanOutcome::PermissionDenied);
    if (const auto group = nodeGroup(path)) {
        candidate.group = group->name;
        candidate.userInGroup = group->userInGroup;
        candidate.groupActive = group->active;
    }
    return candidate;
}

ScanCandidate busy(const std::string& path) {
    ScanCandidate candidate = withOutcome(path, ScanOutcome::Busy);
    // The one to close is the one holding the lock, not whoever else merely has the file open
    // (a device stand-in keeps its own side open, a terminal program may have it too). Among
    // equals another process before this one (a second connection of ours).
    auto holders = findPortHolders(path);
    const auto locking = findLockHolders(path);
    // Lower is better: 0 is another process with the lock, 1 this process with it, 2 another
    // process without it, 3 this process without it.
    const auto rank = [&](const PortHolder& h) {
        const bool locks = std::find(locking.begin(), locking.end(), h.pid) != locking.end();
        return (locks ? 0 : 2) + (h.pid == ::getpid() ? 1 : 0);
    };
    // Stable, so holders of equal rank stay in PID order and the lowest PID is chosen.
    std::stable_sort(holders.begin(), holders.end(),
                     [&](const PortHolder& a, const PortHolder& b) { return rank(a) < rank(b); });
    const auto chosen = holders.begin();
    if (chosen != holders.end()) {
        candidate.holderPid = chosen->pid;
        candidate.holderCommand = chosen->command;
    }
    return candidate;
}

// ENXIO and ENODEV count too: the node may still exist with no device behind it.
bool vanishedError(int error) {
    return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENXIO ||
           error == ENODEV;
}

}  // namespace

std::vector<PortHolder> findPortHolders(const std::string& path) {
    std::vector<PortHolder> holders;
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0) return holders;
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const auto pid = pidOf(it->path().filename().string());
        if (!pid) continue;
        // Processes may end during the walk, so errors are collected here instead of thrown. This
        // one is separate from the outer error so that an unreadable fd folder skips one process,
        // not the rest.
        std::error_code fdError;
        for (fs::directory_iterator fd(it->path() / "fd", fdError), fdEnd; !fdError && fd != fdEnd;
             fd.increment(fdError)) {
            struct stat node {};
            if (::stat(fd->path().c_str(), &node) == 0 && sameNode(node, target)) {
                holders.push_back({*pid, commandOf(it->path())});
                // One match is enough: a process with several descriptors on the node is listed
                // once.
                break;
            }
        }
    }
    std::sort(holders.begin(), holders.end(),
              [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
    return holders;
}

std::vector<std::int32_t> findLockHolders(const std::string& path) {
    std::vector<std::int32_t> pids;
    struct stat node {};
    if (::stat(path.c_str(), &node) != 0) return pids;
    char key[64];
    // Built the way /proc/locks writes a file, with device numbers in hex and the inode in
    // decimal: major 0, minor 27 and inode 7 give "00:1b:7".
    std::snprintf(key, sizeof key, "%02x:%02x:%llu", ::major(node.st_dev), ::minor(node.st_dev),
                  static_cast<unsigned long long>(node.st_ino));
    std::istringstream locks(readFileText("/proc/locks").value_or(""));
    // "1: FLOCK  ADVISORY  WRITE 1039 00:1b:7 0 EOF"; a lock someone waits for is listed as
    // "1: -> FLOCK ...", and that one holds nothing.
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string id, kind, advisory, mode, pid, file;
        if (!(fields >> id >> kind) || kind == "->") continue;
        if (!(fields >> advisory >> mode >> pid >> file) || file != key) continue;
        pids.push_back(static_cast<std::int32_t>(std::strtol(pid.c_str(), nullptr, 10)));
    }
    return pids;
}

std::optional<NodeGroup> nodeGroup(const std::string& path) {
    struct stat node {};
    if (::stat(path.c_str(), &node) != 0) return std::nullopt;
    NodeGroup group;
    group.name = groupName(node.st_gid);
    group.active = processHasGroup(node.st_gid);
    // True here with active false means the database lists the user but this process does not
    // carry the group.
    group.userInGroup = group.active || userListedInGroup(node.st_gid);
    return group;
}

std::optional<ScanCandidate> unfitCandidate(const std::string& path) {
    if (isNetworkAddress(path)) return std::nullopt;  // no node: only connecting tells
    struct stat node {};
    if (::stat(path.c_str(), &node) != 0) {
        // A dangling link, or an entry removed since the list was made.
        if (vanishedError(errno)) return withOutcome(path, ScanOutcome::Vanished);
        if (errno == EACCES) return permissionDenied(path);
        return std::nullopt;
    }
    if (!S_ISCHR(node.st_mode)) return withOutcome(path, ScanOutcome::NotATerminal);
    // Only a refusal for lack of rights settles it here; other access errors are left for the open
    // to tell.
    if (::access(path.c_str(), R_OK | W_OK) != 0 && (errno == EACCES || errno == EPERM)) {
        return permissionDenied(path);
    }
    return std::nullopt;
}

ScanCandidate diagnoseFailedOpen(const std::string& path, const Error& openFailure) {
    if (isNetworkAddress(path)) {
        // The open said why.
        ScanCandidate candidate = withOutcome(path, ScanOutcome::Unreachable);
        candidate.reason = openFailure.message;
        return candidate;
    }
    if (auto unfit = unfitCandidate(path)) return *unfit;
    // Looked at again the way the driver opens it, and let go at once: the driver's open
    // already touched the port the same way.
    ScanOutcome outcome = ScanOutcome::OpenFailed;
    {
        // O_NOCTTY keeps the port from becoming this process's controlling terminal, and
        // O_NONBLOCK keeps the open from waiting for a modem's carrier signal.
        const UniqueFd probe(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        const int fd = probe.get();
        if (fd == -1) {
            const int error = errno;
            // A terminal in exclusive mode can refuse the open with EBUSY; a port that is merely
            // locked opens and is found out by flock below.
            if (error == EBUSY) return busy(path);
            if (error == EACCES || error == EPERM) return permissionDenied(path);
            if (vanishedError(error) || error == EIO)
                return withOutcome(path, ScanOutcome::Vanished);
            return withOutcome(path, ScanOutcome::OpenFailed);
        }
        // OpenFailed stands if the node opens, is a terminal and can be locked: whatever stopped
        // the driver does not show here.
        if (::isatty(fd) == 0) {
            outcome = ScanOutcome::NotATerminal;
        } else if (::flock(fd, LOCK_EX | LOCK_NB) == -1 && errno == EWOULDBLOCK) {
            outcome = ScanOutcome::Busy;  // held through the driver, also by a privileged process
        } else {
            ::flock(fd, LOCK_UN);
        }
    }
    // The holders are looked up once the probe is closed, so that it is not one of them.
    return outcome == ScanOutcome::Busy ? busy(path) : withOutcome(path, outcome);
}

}  // namespace vornix
