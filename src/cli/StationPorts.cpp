#include "cli/StationPorts.h"

#include <algorithm>
#include <filesystem>

#include "link/Globals.h"
#include "link/PortFolders.h"

namespace vornix::cli {

namespace {

using namespace std::chrono_literals;

// Any bound: with inotify the wait ends at a folder's change or a signal.
constexpr std::chrono::milliseconds WATCHED_IDLE_WAIT = 1h;
// While listing, a unit plugged in is seen within the scan's own pause.
constexpr std::chrono::milliseconds LISTING_PERIOD{DELAY_SCAN_CHECK};

}  // namespace

PortFilter::PortFilter(std::optional<std::string> fixedPort) : m_fixedPort(std::move(fixedPort)) {}

bool PortFilter::accepts(const std::string& path) const {
    if (m_fixedPort) return path == *m_fixedPort;
    return std::filesystem::path(path).filename().string().find(PRODUCT_WORD) != std::string::npos;
}

std::vector<std::string> PortFilter::folders() const {
    if (!m_fixedPort) return get_port_folders();
    const auto parent = std::filesystem::path(*m_fixedPort).parent_path();
    return {parent.empty() ? std::string(".") : parent.string()};
}

PortArrivals::PortArrivals(std::vector<std::string> folders)
    : m_folders(folders), m_watcher(std::make_unique<PortFolderWatcher>(std::move(folders))) {
    // A folder without its watch would never report a unit: list them all instead.
    if (!m_watcher->watchesEveryFolder()) {
        m_watcher.reset();
        m_listing = true;
    }
}

int PortArrivals::fd() const { return m_watcher ? m_watcher->fd() : -1; }

std::chrono::milliseconds PortArrivals::idleWait() const {
    return m_listing ? LISTING_PERIOD : WATCHED_IDLE_WAIT;
}

std::vector<std::string> PortArrivals::presentEntries() {
    if (!m_listing) return m_watcher->presentEntries();
    m_listed = list();
    return m_listed;
}

std::vector<PortChange> PortArrivals::takeChanges() {
    if (!m_listing) return m_watcher->takeChanges();
    std::vector<std::string> now = list();
    std::vector<PortChange> changes;
    for (const auto& path : m_listed) {
        if (std::find(now.begin(), now.end(), path) == now.end()) changes.push_back({path, false});
    }
    for (const auto& path : now) {
        if (std::find(m_listed.begin(), m_listed.end(), path) == m_listed.end())
            changes.push_back({path, true});
    }
    m_listed = std::move(now);
    return changes;
}

std::vector<std::string> PortArrivals::list() const {
    std::vector<std::string> paths;
    for (const auto& folder : m_folders) {
        std::vector<std::string> names;
        std::error_code error;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            std::string name = it->path().filename().string();
            // udev makes its links under a hidden name first.
            if (!name.empty() && name.front() != '.') names.push_back(std::move(name));
        }
        std::sort(names.begin(), names.end());
        for (const auto& name : names)
            paths.push_back((std::filesystem::path(folder) / name).string());
    }
    return paths;
}

}  // namespace vornix::cli
