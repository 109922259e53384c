// The candidate ports the tool tries (the port list filtered by the product word, or the one
// path of --port) and the explanation of a failed scan: candidates the user may not open.
// Main thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vornix::cli {

std::vector<std::string> candidatePorts(const std::optional<std::string>& fixedPort);

// "no device found", followed by "; PATH: permission denied (is your user in the dialout
// group?)" for each candidate that cannot be opened for lack of permission (and a note for a
// --port path that does not exist).
std::string noDeviceMessage(const std::vector<std::string>& candidates);

}  // namespace vornix::cli
