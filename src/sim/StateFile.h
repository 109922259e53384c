// The stand-in's saved settings: a small JSON file with the six values, read at start and
// written when the device obeys Z. Called on the constructing thread and the device thread.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "sim/SimulatedDevice.h"

namespace vornix::sim {

// A state file that exists but is not one: not JSON, not an object, a key that is not one of
// the six, or a value that is not an integer 0..65535.
class StateFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The settings in the file; absent when it does not exist yet (it is made at the first save).
// Keys that are missing keep their defaults. Throws StateFileError for a malformed file.
std::optional<Settings> loadSettings(const std::filesystem::path& file);

// Writes the file whole (through a temporary beside it, then rename); false on failure.
bool saveSettings(const std::filesystem::path& file, const Settings& settings);

}  // namespace vornix::sim
