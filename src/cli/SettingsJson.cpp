#include "cli/SettingsJson.h"

#include "cli/SettingNames.h"

#include <array>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>

namespace vornix::cli {

namespace {

using OrderedJson = nlohmann::ordered_json;

OrderedJson settingsObject(const SettingsData& settings) {
    OrderedJson object = OrderedJson::object();
    for (const auto& spec : settingSpecs()) {
        object[std::string(spec.name)] = settingValue(settings, spec.id);
    }
    return object;
}

std::optional<std::uint16_t> settingFromJson(const OrderedJson& value) {
    if (!value.is_number_integer()) return std::nullopt;  // also refuses 3.0, "3" and true
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > 0xFFFF) return std::nullopt;
        return static_cast<std::uint16_t>(v);
    }
    const auto v = value.get<std::int64_t>();
    if (v < 0 || v > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(v);
}

}  // namespace

std::string settingsJsonLine(const SettingsData& settings) {
    return settingsObject(settings).dump();
}

std::string formatBackup(const Backup& backup) {
    OrderedJson file = OrderedJson::object();
    file["format"] = BACKUP_FORMAT;
    file["version"] = BACKUP_VERSION;
    file["revision"] = backup.revision;
    file["saved"] = backup.saved;
    file["settings"] = settingsObject(backup.settings);
    return file.dump(2) + "\n";
}

std::variant<Backup, std::string> parseBackup(std::string_view text) {
    OrderedJson file;
    try {
        file = OrderedJson::parse(text.begin(), text.end());
    } catch (const nlohmann::json::parse_error&) {
        return std::string("not a JSON file");
    }
    if (!file.is_object()) return std::string("not a JSON object");

    const auto format = file.find("format");
    if (format == file.end() || !format->is_string() ||
        format->get<std::string>() != BACKUP_FORMAT) {
        return std::string("not a settings backup (\"format\" is not \"") + BACKUP_FORMAT + "\")";
    }
    const auto version = file.find("version");
    if (version == file.end() || !version->is_number_integer() ||
        version->get<std::int64_t>() != BACKUP_VERSION) {
        return std::string("unsupported backup version (expected 1)");
    }
    Backup backup{"", "", SettingsData(0, 0, 0, 0, 0, 0)};
    for (const char* key : {"revision", "saved"}) {
        const auto entry = file.find(key);
        if (entry == file.end()) continue;
        if (!entry->is_string()) return std::string("\"") + key + "\" is not a text";
        (std::string_view(key) == "revision" ? backup.revision : backup.saved) =
            entry->get<std::string>();
    }

    const auto settings = file.find("settings");
    if (settings == file.end() || !settings->is_object()) {
        return std::string("no \"settings\" object");
    }
    for (const auto& [name, value] : settings->items()) {
        if (findSetting(name) == nullptr) return "unknown setting '" + name + "'";
    }
    for (const auto& spec : settingSpecs()) {
        const std::string name(spec.name);
        const auto entry = settings->find(name);
        if (entry == settings->end()) return "setting '" + name + "' is missing";
        const auto value = settingFromJson(*entry);
        if (!value) return "setting '" + name + "' is not an integer 0..65535";
        setSettingValue(backup.settings, spec.id, *value);
    }
    return backup;
}

std::string isoTimestamp(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    std::array<char, 32> text{};
    const auto length = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text.data(), length);
}

}  // namespace vornix::cli
