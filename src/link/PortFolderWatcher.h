// Tells its user which port entries appeared in or vanished from the port folders, from inotify
// events instead of rescanning. A folder that does not exist yet (udev makes /dev/serial/by-id
// only at the first USB serial plug) is watched through its nearest existing parent and taken
// up as soon as it appears; one that goes away is watched that way again.
// Used by one thread at a time (the caller's); owns its inotify descriptor.
// VORNIX_TEST_NO_FOLDER_WATCH, set in the environment (by the tests only), has every watch
// refused as at the user's inotify watch limit, which a test cannot reach without affecting the
// whole machine.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/UniqueFd.h"

namespace vornix {

struct PortChange {
    std::string path;  // folder + "/" + entry name
    bool present;      // true: the entry appeared; false: it went away

    bool operator==(const PortChange&) const = default;
};

class PortFolderWatcher {
public:
    // Starts watching `folders` (see get_port_folders() for the machine's own). Entries whose
    // names begin with "." are not ports (udev's links are made under a hidden name first).
    explicit PortFolderWatcher(std::vector<std::string> folders);
    ~PortFolderWatcher();
    PortFolderWatcher(const PortFolderWatcher&) = delete;
    PortFolderWatcher& operator=(const PortFolderWatcher&) = delete;

    // False when inotify could not be set up (the user's instance limit is reached); the
    // watcher then reports nothing.
    bool isWatching() const { return static_cast<bool>(m_fd); }
    // True when every folder has a watch, on itself or on the nearest existing parent, so that
    // no change in it goes unreported. False also when inotify refused a folder its watch (the
    // user's watch limit is reached): changes there come to nobody.
    bool watchesEveryFolder() const;
    // Readable when changes wait: for a poll() that waits on other descriptors too.
    int fd() const { return m_fd.get(); }

    // The entries present now, in folder order and by name within a folder.
    std::vector<std::string> presentEntries() const;

    // Reads the events waiting, without blocking; the changes they make, in order. An entry
    // reported present is not reported present again until it has been reported gone.
    std::vector<PortChange> takeChanges();
    // Waits until a change comes or `timeout` passes (without one: no limit); EINTR ends the
    // wait early with what is there.
    std::vector<PortChange> waitForChanges(std::optional<std::chrono::milliseconds> timeout);

private:
    struct Folder {
        std::string path;     // lexically normal, absolute
        std::string watched;  // the folder itself, or the nearest existing parent
        int wd = -1;
        std::set<std::string> entries;  // names present, while the folder itself is watched
    };

    // Re-finds where folder `index` is watched and reports what that does to its entries.
    void rewatch(std::size_t index, std::vector<PortChange>& changes);
    // Compares the folder's listing with what was known (after a lost event or a re-watch).
    void resync(std::size_t index, std::vector<PortChange>& changes);
    void releaseWatch(std::size_t index);
    void handleEvent(int wd, std::uint32_t mask, const std::string& name,
                     std::vector<PortChange>& changes);

    UniqueFd m_fd;
    std::vector<Folder> m_folders;
    std::map<int, std::set<std::size_t>> m_byWatch;  // inotify watch -> folders it serves
};

}  // namespace vornix
