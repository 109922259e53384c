/*
 * Walks the setting table, so that a row added there appears in the output too.
 */
#include "cli/SettingsJson.h"

#include <nlohmann/json.hpp>

#include "device/SettingTable.h"

namespace vornix::cli {

std::string settingsJsonLine(const SettingsData& settings) {
    // The ordered type keeps insertion order; the default one would sort the keys.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& info : settingTable()) {
        object[std::string(info.name)] = settingValue(settings, info.id);
    }
    return object.dump();
}

}  // namespace vornix::cli
