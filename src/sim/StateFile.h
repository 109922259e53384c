// The stand-in's saved settings: a small JSON file with the six values, read at start and
// written when the device obeys Z. Called on the constructing thread and the device thread.
#pragma once

#include "sim/SimulatedDevice.h"

#include <filesystem>
#include <optional>

namespace vornix::sim {

// The settings in the file; absent when it does not exist or cannot be read. Keys that are
// missing keep their defaults.
std::optional<Settings> loadSettings(const std::filesystem::path& file);

// Writes the file whole (through a temporary beside it, then rename); false on failure.
bool saveSettings(const std::filesystem::path& file, const Settings& settings);

}  // namespace vornix::sim
