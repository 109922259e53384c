// The machine's serial ports, for the scan loop: USB serial adapters by their stable names,
// then every tty backed by a real device, then the folders that stand-ins and bridges publish
// their ports in (VORNIX_PORT_DIRS). Nothing is written: no ports is not a fault.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "link/PortFolders.h"
#include "link/serial.h"
#include "support/ProcessEnvironment.h"

namespace vornix {

namespace {

namespace fs = std::filesystem;

// Full paths of a folder's entries, sorted by name; a missing or unreadable folder gives none.
std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> paths;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        paths.push_back(it->path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// /dev/<name> of each tty that a driver backs with hardware (the virtual consoles and ptys
// have no `device` link).
std::vector<std::string> hardwareTtys() {
    std::vector<std::string> paths;
    std::error_code error;
    for (fs::directory_iterator it("/sys/class/tty", error), end; !error && it != end;
         it.increment(error)) {
        std::error_code linkError;
        if (fs::exists(fs::symlink_status(it->path() / "device", linkError))) {
            paths.push_back("/dev/" + it->path().filename().string());
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace

std::vector<std::string> get_port_folders() {
    std::vector<std::string> folders{"/dev/serial/by-id"};
    const std::string extra = environmentValue("VORNIX_PORT_DIRS").value_or("");
    std::string_view rest = extra;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        if (!folder.empty()) folders.emplace_back(folder);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    }
    return folders;
}

std::vector<std::string> get_port_paths() {
    const std::vector<std::string> folders = get_port_folders();
    // The stable names first, then the hardware ttys, then the extra folders.
    std::vector<std::string> paths = entriesOf(folders.front());
    const std::vector<std::string> ttys = hardwareTtys();
    paths.insert(paths.end(), ttys.begin(), ttys.end());
    for (std::size_t i = 1; i < folders.size(); ++i) {
        const std::vector<std::string> entries = entriesOf(fs::path(folders[i]));
        paths.insert(paths.end(), entries.begin(), entries.end());
    }
    return paths;
}

}  // namespace vornix
