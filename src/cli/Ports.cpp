#include "cli/Ports.h"

#include "link/SerialManager.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace vornix::cli {

std::vector<std::string> candidatePorts(const std::optional<std::string>& fixedPort) {
    // The scan's own choice of ports.
    std::optional<std::vector<std::string>> fixed;
    if (fixedPort) fixed = std::vector<std::string>{*fixedPort};
    return getPorts(fixed);
}

std::string noDeviceMessage(const std::vector<std::string>& candidates) {
    std::string message = "no device found";
    for (const auto& path : candidates) {
        if (::access(path.c_str(), R_OK | W_OK) == 0) continue;
        const int error = errno;
        if (error == EACCES || error == EPERM) {
            message += "; " + path + ": permission denied (is your user in the dialout group?)";
        } else {
            message += "; " + path + ": " + std::strerror(error);
        }
    }
    return message;
}

}  // namespace vornix::cli
