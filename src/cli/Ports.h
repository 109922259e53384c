// The candidate ports the tool tries (the port list filtered by the product word, or the one
// path of --port) and the explanation of a scan that found no device, from the core's scan
// report. Main thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "link/ScanReport.h"

namespace vornix::cli {

std::vector<std::string> candidatePorts(const std::optional<std::string>& fixedPort);

// "no device found: CLAUSE; CLAUSE" with one clause per candidate the scan tried ("PATH busy
// (held by PID 4242 minicom)", "PATH permission denied (group dialout; you are not in it)",
// "PATH silent", ...), or "no device found: no candidate port (is the device plugged in?)".
std::string noDeviceMessage(const ScanReport& report);

}  // namespace vornix::cli
