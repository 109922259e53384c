// The JSON value type of vornix-conf's output (keys kept in the order written) and its one-line
// text. Only for the command files that build machine-readable output; main thread.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "device/SettingsData.h"

namespace vornix::cli {

using Json = nlohmann::ordered_json;

// One line, no spaces; text that is not UTF-8 written with U+FFFD instead of failing.
inline std::string jsonLine(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The six settings in their fixed order; all null when absent.
Json settingsValue(const std::optional<SettingsData>& settings);

}  // namespace vornix::cli
