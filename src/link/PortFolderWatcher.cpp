#include "link/PortFolderWatcher.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "support/ProcessEnvironment.h"

namespace vornix {

namespace {

namespace fs = std::filesystem;

// The same mask on every watch: inotify keeps one watch per folder, and a later add with
// another mask would replace it for the other folders that share it.
constexpr std::uint32_t WATCH_MASK = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
constexpr std::uint32_t FOLDER_GONE = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

// A folder made between a failed watch of it and the watch of its parent would go unseen:
// after watching a parent, look again; this bounds how often a busy tree makes us retry.
constexpr int REWATCH_ATTEMPTS = 16;

// The tests' stand-in for the user's inotify watch limit (see the header).
int addWatch(int fd, const char* path) {
    if (environmentValue("VORNIX_TEST_NO_FOLDER_WATCH")) {
        errno = ENOSPC;
        return -1;
    }
    return ::inotify_add_watch(fd, path, WATCH_MASK);
}

bool isHidden(const std::string& name) { return name.empty() || name.front() == '.'; }

std::set<std::string> listNames(const std::string& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (!isHidden(name)) names.insert(std::move(name));
    }
    return names;
}

std::string absoluteFolder(const std::string& folder) {
    std::error_code error;
    fs::path path = fs::absolute(folder, error);
    if (error) path = folder;
    path = path.lexically_normal();
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// The name of the next folder on the way from `watched` down to `target` ("by-id" on the way
// from /dev/serial to /dev/serial/by-id).
std::string nextComponent(const std::string& watched, const std::string& target) {
    const fs::path relative = fs::path(target).lexically_relative(watched);
    return relative.empty() ? std::string{} : relative.begin()->string();
}

}  // namespace

PortFolderWatcher::PortFolderWatcher(std::vector<std::string> folders)
    : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (auto& folder : folders) m_folders.push_back({std::move(folder), {}, -1, {}});
    std::vector<PortChange> ignored;  // entries there at the start are present, not changes
    for (std::size_t i = 0; i < m_folders.size(); ++i) rewatch(i, ignored);
}

PortFolderWatcher::~PortFolderWatcher() = default;

bool PortFolderWatcher::watchesEveryFolder() const {
    return isWatching() && std::all_of(m_folders.begin(), m_folders.end(),
                                       [](const Folder& folder) { return folder.wd >= 0; });
}

std::vector<std::string> PortFolderWatcher::presentEntries() const {
    std::vector<std::string> paths;
    for (const auto& folder : m_folders) {
        for (const auto& name : folder.entries)
            paths.push_back((fs::path(folder.path) / name).string());
    }
    return paths;
}

void PortFolderWatcher::releaseWatch(std::size_t index) {
    Folder& folder = m_folders[index];
    if (folder.wd < 0) return;
    const auto users = m_byWatch.find(folder.wd);
    if (users != m_byWatch.end()) {
        users->second.erase(index);
        if (users->second.empty()) {
            ::inotify_rm_watch(m_fd.get(), folder.wd);  // fails harmlessly when the folder is gone
            m_byWatch.erase(users);
        }
    }
    folder.wd = -1;
    folder.watched.clear();
}

void PortFolderWatcher::rewatch(std::size_t index, std::vector<PortChange>& changes) {
    releaseWatch(index);
    if (!m_fd) return;
    Folder& folder = m_folders[index];
    const std::string target = absoluteFolder(folder.path);
    for (int attempt = 0; attempt < REWATCH_ATTEMPTS; ++attempt) {
        fs::path candidate = target;
        int wd = -1;
        for (;;) {
            wd = addWatch(m_fd.get(), candidate.c_str());
            if (wd >= 0 || !candidate.has_relative_path()) break;
            // Not there (yet), not a folder, or not ours to read: its parent tells when it comes.
            candidate = candidate.parent_path();
        }
        if (wd < 0) break;
        if (folder.wd >= 0 && folder.wd != wd) releaseWatch(index);
        folder.wd = wd;
        folder.watched = candidate.string();
        m_byWatch[wd].insert(index);
        if (folder.watched == target) break;
        // Made meanwhile? Then watch further down.
        std::error_code error;
        if (!fs::exists(candidate / nextComponent(folder.watched, target), error)) break;
    }
    resync(index, changes);
}

void PortFolderWatcher::resync(std::size_t index, std::vector<PortChange>& changes) {
    Folder& folder = m_folders[index];
    const bool direct = folder.wd >= 0 && folder.watched == absoluteFolder(folder.path);
    const std::set<std::string> now = direct ? listNames(folder.path) : std::set<std::string>{};
    for (const auto& name : folder.entries) {
        if (!now.contains(name))
            changes.push_back({(fs::path(folder.path) / name).string(), false});
    }
    for (const auto& name : now) {
        if (!folder.entries.contains(name))
            changes.push_back({(fs::path(folder.path) / name).string(), true});
    }
    folder.entries = now;
}

void PortFolderWatcher::handleEvent(int wd, std::uint32_t mask, const std::string& name,
                                    std::vector<PortChange>& changes) {
    if ((mask & IN_Q_OVERFLOW) != 0) {
        // Events were lost: look at every folder afresh.
        for (std::size_t i = 0; i < m_folders.size(); ++i) rewatch(i, changes);
        return;
    }
    const auto users = m_byWatch.find(wd);
    if (users == m_byWatch.end()) return;                 // a watch already given up
    const std::set<std::size_t> indices = users->second;  // rewatch changes the map
    for (const std::size_t index : indices) {
        Folder& folder = m_folders[index];
        const std::string target = absoluteFolder(folder.path);
        // The folder or a folder on its way went, or a missing one on its way came: watch anew.
        const bool pathChanged =
            (mask & FOLDER_GONE) != 0 ||
            (folder.watched != target && (mask & (IN_CREATE | IN_MOVED_TO)) != 0 &&
             name == nextComponent(folder.watched, target));
        if (pathChanged) {
            rewatch(index, changes);
        } else if (folder.watched == target) {
            if (isHidden(name)) continue;
            const std::string path = (fs::path(folder.path) / name).string();
            if ((mask & (IN_CREATE | IN_MOVED_TO)) != 0 && folder.entries.insert(name).second) {
                changes.push_back({path, true});
            } else if ((mask & (IN_DELETE | IN_MOVED_FROM)) != 0 &&
                       folder.entries.erase(name) > 0) {
                changes.push_back({path, false});
            }
        }
    }
}

std::vector<PortChange> PortFolderWatcher::takeChanges() {
    std::vector<PortChange> changes;
    if (!m_fd) return changes;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t length = ::read(m_fd.get(), buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) continue;
        if (length <= 0) break;  // EAGAIN: nothing more waits
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // The name is padded with NULs up to `len`.
            const std::string name = event->len > 0 ? std::string(event->name) : std::string{};
            handleEvent(event->wd, event->mask, name, changes);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return changes;
}

std::vector<PortChange> PortFolderWatcher::waitForChanges(
    std::optional<std::chrono::milliseconds> timeout) {
    const auto deadline = timeout ? std::chrono::steady_clock::now() + *timeout
                                  : std::chrono::steady_clock::time_point::max();
    for (;;) {
        std::vector<PortChange> changes = takeChanges();
        if (!changes.empty() || !m_fd) return changes;
        int waitMs = -1;
        if (timeout) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return changes;
            waitMs = static_cast<int>(std::min<std::int64_t>(left.count() + 1, 1 << 30));
        }
        pollfd descriptor{m_fd.get(), POLLIN, 0};
        if (::poll(&descriptor, 1, waitMs) < 0 && errno == EINTR) return takeChanges();
    }
}

}  // namespace vornix
