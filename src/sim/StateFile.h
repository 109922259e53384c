// The stand-in's saved settings: a small JSON file with the six values, read at start and
// written when the device obeys Z. Called on the constructing thread and the device thread.
#pragma once

#include <filesystem>
#include <optional>

#include "sim/SimulatedDevice.h"
#include "support/Result.h"

namespace vornix::sim {

// The settings in the file; absent when it does not exist yet (it is made at the first save).
// Keys that are missing keep their defaults. An error names the file and what is wrong with a
// state file that exists but is not one: not JSON, not an object, a key that is not one of the
// six, or a value that is not an integer 0..65535.
Result<std::optional<Settings>> loadSettings(const std::filesystem::path& file);

// Writes the file whole (through a temporary beside it, then rename).
Result<void> saveSettings(const std::filesystem::path& file, const Settings& settings);

}  // namespace vornix::sim
