#include "cli/SettingNames.h"

namespace vornix::cli {

std::optional<std::uint16_t> parseSettingValue(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // The value before this step is at most 65535, so the result is at most 655359 and fits 32
        // bits. "70000" is refused at its last digit, when 7000 becomes 70000.
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Stop before the sum can overflow; leading zeros keep it small and stay accepted.
        if (value > 0xFFFF) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

Result<SettingAssignment> parseAssignment(std::string_view argument) {
    const auto equals = argument.find('=');
    if (equals == std::string_view::npos) {
        return vornix::fail("expected NAME=VALUE, got '" + std::string(argument) + "'");
    }
    const auto name = argument.substr(0, equals);
    const auto text = argument.substr(equals + 1);
    const SettingInfo* setting = findSetting(name);
    if (setting == nullptr) return vornix::fail("unknown setting '" + std::string(name) + "'");
    const auto value = parseSettingValue(text);
    if (!value) {
        return vornix::fail("invalid value '" + std::string(text) + "' for " + std::string(name) +
                            " (a decimal integer 0..65535)");
    }
    return SettingAssignment{setting, *value};
}

}  // namespace vornix::cli
