// The one-line JSON object of `get --json`. Pure function; no device access. (The settings
// file's format is the core's: device/SettingsFile.h.)
#pragma once

#include <string>

#include "device/SettingsData.h"

namespace vornix::cli {

// {"pos-rotation": 3, ...} on one line, keys in the order of the setting table.
std::string settingsJsonLine(const SettingsData& settings);

}  // namespace vornix::cli
