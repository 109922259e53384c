/*
 * Picks the folders whose changes may announce a returning device, checks whether a candidate port
 * exists, and turns that answer into the caller's longest wait.
 */
#include "link/DeviceReturnWatch.h"

#include <sys/stat.h>

#include <filesystem>
#include <utility>

#include "link/NetworkAddress.h"
#include "link/PortFolders.h"
#include "link/PortScanner.h"

namespace vornix {

namespace {

std::vector<std::string> foldersToWatch(const std::optional<std::vector<std::string>>& fixed) {
    if (!fixed) return get_port_folders();
    std::vector<std::string> folders;
    for (const auto& port : *fixed) {
        if (isNetworkAddress(port)) continue;  // no folder: it is tried at the retry's pace
        const auto parent = std::filesystem::path(port).parent_path();
        // A bare name such as "ttyX" has no parent and is watched in the working directory; ports
        // sharing a folder add it repeatedly.
        folders.push_back(parent.empty() ? std::string(".") : parent.string());
    }
    return folders;
}

}  // namespace

// The watcher is built from the member because the parameter has been moved from, so m_fixedPorts
// must stay declared before m_watcher.
DeviceReturnWatch::DeviceReturnWatch(std::optional<std::vector<std::string>> fixedPorts,
                                     Timing timing)
    : m_fixedPorts(std::move(fixedPorts)),
      m_timing(timing),
      m_watcher(foldersToWatch(m_fixedPorts)) {}

bool DeviceReturnWatch::anyCandidatePresent() const {
    for (const auto& path : getPorts(m_fixedPorts)) {
        if (isNetworkAddress(path)) return true;  // only connecting tells whether it is back
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) return true;  // follows a link to its node
    }
    return false;
}

std::optional<std::chrono::milliseconds> DeviceReturnWatch::nextLookAfter(
    bool candidatePresent) const {
    // Waiting without limit is right only if every folder can wake the caller; one unwatched
    // folder is enough to require the timed retry.
    if (candidatePresent || !m_watcher.watchesEveryFolder()) return m_timing.returnRetry;
    return std::nullopt;
}

}  // namespace vornix
