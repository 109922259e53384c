/*
 * Turns the optional fixed path into the list form getPorts takes, and joins the clauses of a scan
 * report into one message.
 */
#include "cli/Ports.h"

#include "link/SerialManager.h"

namespace vornix::cli {

std::vector<std::string> candidatePorts(const std::optional<std::string>& fixedPort) {
    // The scan's own choice of ports.
    std::optional<std::vector<std::string>> fixed;
    // Without a fixed path the optional stays empty, which leaves the choice to getPorts.
    if (fixedPort) fixed = std::vector<std::string>{*fixedPort};
    return getPorts(fixed);
}

std::string noDeviceMessage(const ScanReport& report) {
    if (report.empty()) return "no device found: no candidate port (is the device plugged in?)";
    std::string message = "no device found: ";
    for (std::size_t i = 0; i < report.size(); ++i) {
        if (i > 0) message += "; ";
        message += describeScanCandidate(report[i]);
    }
    return message;
}

}  // namespace vornix::cli
