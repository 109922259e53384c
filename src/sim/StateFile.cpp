/*
 * Maps the device settings to a JSON object and back, with the SETTING_SLOTS table pairing each
 * key with a Settings member in both directions. Loading checks the file and every key in it
 * before it fills a Settings, so a bad file gives an error and not a half-read result. Saving
 * writes every slot and replaces the file in one step.
 */
#include "sim/StateFile.h"

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>

#include "sim/SettingSlots.h"
#include "support/AtomicReplace.h"
#include "support/FileText.h"

namespace vornix::sim {

Result<std::optional<Settings>> loadSettings(const std::filesystem::path& file) {
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    // A missing file is a success without a value, which callers must tell apart from an error.
    if (status.type() == std::filesystem::file_type::not_found) return std::optional<Settings>();
    if (status.type() != std::filesystem::file_type::regular)
        return fail(file.string() + ": not a regular file");
    const auto text = readFileText(file.string());
    if (!text) return fail(file.string() + ": cannot be read");
    // The last argument turns parse exceptions off; bad text comes back as a discarded value
    // instead.
    const nlohmann::json json = nlohmann::json::parse(*text, nullptr, false);
    if (json.is_discarded()) return fail(file.string() + ": not a JSON file");
    if (!json.is_object()) return fail(file.string() + ": not a JSON object");
    for (const auto& item : json.items()) {
        const std::string& key = item.key();
        const nlohmann::json& value = item.value();
        const bool known =
            std::any_of(SETTING_SLOTS.begin(), SETTING_SLOTS.end(),
                        [&](const SettingSlot& slot) { return key == slot.stateKey; });
        if (!known) return fail(file.string() + ": unknown key \"" + key + "\"");
        // Negative and fractional numbers are not unsigned, so -1 and 80.0 fail here, as does
        // 65536, while 65535 passes. The narrowing cast below relies on this.
        if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 0xFFFF) {
            return fail(file.string() + ": \"" + key + "\" is not an integer 0..65535");
        }
    }
    Settings settings;
    for (const auto& slot : SETTING_SLOTS) {
        const auto it = json.find(slot.stateKey);
        if (it != json.end())
            settings.*slot.member = static_cast<std::uint16_t>(it->get<std::uint64_t>());
    }
    return std::optional<Settings>(settings);
}

Result<void> saveSettings(const std::filesystem::path& file, const Settings& settings) {
    nlohmann::json json = nlohmann::json::object();
    for (const auto& slot : SETTING_SLOTS) json[slot.stateKey] = settings.*slot.member;
    return replaceFileAtomically(file.string(), json.dump(2) + '\n');
}

}  // namespace vornix::sim
