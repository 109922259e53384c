// The JSON value type of vornix-conf's output (keys kept in the order written) and its one-line
// text. Only for the command files that build machine-readable output; main thread.
//
// Strings hold bytes, and no two byte strings give the same JSON string: control characters
// (C0, DEL, C1) are JSON escapes (\u001b, \n, ...); a byte that is not part of well-formed UTF-8
// becomes the private-use character U+10FF00 + the byte (U+10FF80..U+10FFFF); a character of
// the text that is itself in U+10FF00..U+10FFFF is written after the marker U+10FF00. The text
// stays valid UTF-8 for any JSON reader, and jsonTextBytes gives the bytes back.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "device/SettingsData.h"

namespace vornix::cli {

using Json = nlohmann::ordered_json;

// One line, no spaces, strings written as above.
std::string jsonLine(const Json& value);

// The bytes of a string that jsonLine wrote, once a JSON reader has decoded it.
std::string jsonTextBytes(std::string_view decoded);

// The six settings in their fixed order; all null when absent.
Json settingsValue(const std::optional<SettingsData>& settings);

}  // namespace vornix::cli
