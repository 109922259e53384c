// The JSON forms of the settings: the one-line object of `get --json` and the backup file.
// Pure functions; no device access, no file access.
#pragma once

#include "device/SettingsData.h"

#include <chrono>
#include <string>
#include <string_view>
#include <variant>

namespace vornix::cli {

inline constexpr const char* BACKUP_FORMAT = "vornix-settings";
inline constexpr int BACKUP_VERSION = 1;

// {"pos-rotation": 3, ...} on one line, keys in the order of the setting names.
std::string settingsJsonLine(const SettingsData& settings);

struct Backup {
    std::string revision;
    std::string saved;  // ISO-8601 time of the read
    SettingsData settings;
};

// The whole backup file: one JSON object, ending with a line feed.
std::string formatBackup(const Backup& backup);

// Checks a backup file's text completely: format, version, all six names and nothing else,
// each an integer 0..65535. On failure the message that says what is wrong.
std::variant<Backup, std::string> parseBackup(std::string_view text);

// "2024-05-01T12:34:56Z" (UTC, whole seconds).
std::string isoTimestamp(std::chrono::system_clock::time_point time);

}  // namespace vornix::cli
