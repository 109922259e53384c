// Waiting for a lost device to come back, the one rule of the command line's watch --reconnect
// and of the window: the folders its candidate ports live in are watched with inotify (through
// PortFolderWatcher), so that nothing is rescanned while no candidate is there; a candidate that
// is there but did not answer is looked at again at the scan's own pace. The caller waits on
// fd() in its own loop (a poll beside its signals, a Qt socket notifier) and asks
// nextLookAfter() how long it may wait. Used by one thread at a time; owns its descriptor.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "link/PortFolderWatcher.h"
#include "link/Timing.h"

namespace vornix {

class DeviceReturnWatch {
public:
    // Watches the folders of the scan's candidates: those of `fixedPorts` when given, else the
    // machine's port folders. Watching starts here, before the caller's first look, so an
    // entry made in between is not missed. A candidate that is there but did not answer a whole
    // scan is looked at again after the timing's return retry, or at once when a port folder
    // changes.
    explicit DeviceReturnWatch(std::optional<std::vector<std::string>> fixedPorts = std::nullopt,
                               Timing timing = {});

    // True when one of the scan's candidate ports is there now (a link counts only when its
    // node exists; a network address always counts, as only connecting tells).
    bool anyCandidatePresent() const;
    // How long the caller may wait on fd() before it looks again: the return retry while a
    // candidate is there (it was tried and did not answer) or while a port folder cannot be
    // watched (inotify's instance or watch limit reached: the pace is all there is); no limit
    // otherwise.
    std::optional<std::chrono::milliseconds> nextLookAfter(bool candidatePresent) const;
    // Readable when a port folder changed; -1 while nothing is watched.
    int fd() const { return m_watcher.isWatching() ? m_watcher.fd() : -1; }
    // Reads what made fd() readable, without blocking. Only the wake matters: the next look
    // lists the ports afresh.
    void takeChanges() { m_watcher.takeChanges(); }

private:
    std::optional<std::vector<std::string>> m_fixedPorts;
    Timing m_timing;
    PortFolderWatcher m_watcher;
};

}  // namespace vornix
