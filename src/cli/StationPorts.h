// Which port entries a station takes, and when they appear or go: from inotify where every port
// folder has its watch, else from a fresh listing of the folders at the scan's pace (the user's
// inotify watch limit reached, or no inotify at all), so that a station still sees its units.
// Main thread only.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "link/PortFolderWatcher.h"

namespace vornix::cli {

// The appearing entries that are tried: with --port only that path, else the entries whose own
// name holds the product word (as the scan chooses its candidates).
class PortFilter {
public:
    explicit PortFilter(std::optional<std::string> fixedPort);
    bool accepts(const std::string& path) const;
    // The folders to watch: the machine's port folders, or the one that holds --port.
    std::vector<std::string> folders() const;

private:
    std::optional<std::string> m_fixedPort;
};

class PortArrivals {
public:
    explicit PortArrivals(std::vector<std::string> folders);

    // True while the folders are listed instead of watched.
    bool listing() const { return m_listing; }
    // Readable when inotify has changes; -1 while listing.
    int fd() const;
    // How long a wait may last before takeChanges() has to look again.
    std::chrono::milliseconds idleWait() const;
    // The entries present now, in folder order and by name within a folder.
    std::vector<std::string> presentEntries();
    // The changes since the last call (or since presentEntries()), in order.
    std::vector<PortChange> takeChanges();

private:
    std::vector<std::string> list() const;

    std::vector<std::string> m_folders;
    std::unique_ptr<PortFolderWatcher> m_watcher;
    bool m_listing = false;
    std::vector<std::string> m_listed;  // while listing: the entries seen last time
};

}  // namespace vornix::cli
