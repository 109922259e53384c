// The settings file that both the window and the command line write and read: one JSON object
// (format "vornix-settings", version 1) holding the six settings under their table names, the
// revision of the device they came from and the time they were read. Reading is strict: a
// file is taken whole or not at all, with a message that names what is wrong. No Qt; safe on
// any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "device/MotorLimits.h"
#include "device/SettingsData.h"
#include "support/Result.h"

namespace vornix {

inline constexpr const char* SETTINGS_FILE_FORMAT = "vornix-settings";
inline constexpr int SETTINGS_FILE_VERSION = 1;
// A real file is some 250 bytes; the bound keeps a device node or a runaway file from being
// read without end.
inline constexpr std::size_t SETTINGS_FILE_MAX_BYTES = std::size_t{64} * 1024;

struct SettingsFileContent {
    std::string revision;  // of the device the settings were read from; may be empty
    std::string saved;     // ISO-8601 UTC time the file was written; may be empty
    SettingsData settings;
    // A profile's end-of-line motor test ("motor-test": a limits object): provision runs it
    // after the saves and passes only a unit within these limits.
    std::optional<MotorLimits> motorTest = std::nullopt;
};

// The whole file: one JSON object of two-space indent, ending with a line feed.
std::string formatSettingsFile(const SettingsFileContent& content);

// Checks a file's text completely: at most SETTINGS_FILE_MAX_BYTES, no byte-order mark, one
// JSON object and nothing after it, no key twice, the format and version, all six settings and
// no others, each an integer 0..65535 written as plain digits. On failure the message.
Result<SettingsFileContent> parseSettingsFile(std::string_view text);

// Reads (at most the bound plus one byte, so an endless source ends at once) and parses `path`.
Result<SettingsFileContent> readSettingsFile(const std::filesystem::path& path);

}  // namespace vornix
