#include "cli/SettingNames.h"

namespace vornix::cli {

const std::array<SettingSpec, 6>& settingSpecs() {
    static const std::array<SettingSpec, 6> specs{{
        {SettingId::PosRotation, "pos-rotation", false},
        {SettingId::NegRotation, "neg-rotation", false},
        {SettingId::CycleTimeout, "cycle-timeout", false},
        {SettingId::MotorSpeed, "motor-speed", true},
        {SettingId::CurrentLimit, "current-limit", true},
        {SettingId::IrDetection, "ir-detection", true},
    }};
    return specs;
}

const SettingSpec* findSetting(std::string_view name) {
    for (const auto& spec : settingSpecs()) {
        if (spec.name == name) return &spec;
    }
    return nullptr;
}

std::uint16_t settingValue(const SettingsData& settings, SettingId id) {
    switch (id) {
        case SettingId::PosRotation: return settings.getPosRotation();
        case SettingId::NegRotation: return settings.getNegRotation();
        case SettingId::CycleTimeout: return settings.getCycleTimeoutMins();
        case SettingId::MotorSpeed: return settings.getMotorSpeed();
        case SettingId::CurrentLimit: return settings.getCurrThreshold();
        case SettingId::IrDetection: return settings.getMinIRDetection();
    }
    return 0;
}

void setSettingValue(SettingsData& settings, SettingId id, std::uint16_t value) {
    switch (id) {
        case SettingId::PosRotation: settings.setPosRotation(value); return;
        case SettingId::NegRotation: settings.setNegRotation(value); return;
        case SettingId::CycleTimeout: settings.setCycleTimeoutMins(value); return;
        case SettingId::MotorSpeed: settings.setMotorSpeed(value); return;
        case SettingId::CurrentLimit: settings.setCurrThreshold(value); return;
        case SettingId::IrDetection: settings.setMinIRDetection(value); return;
    }
}

std::optional<std::uint16_t> parseSettingValue(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Stop before the sum can overflow; leading zeros keep it small and stay accepted.
        if (value > 0xFFFF) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::variant<SettingAssignment, std::string> parseAssignment(std::string_view argument) {
    const auto equals = argument.find('=');
    if (equals == std::string_view::npos) {
        return "expected NAME=VALUE, got '" + std::string(argument) + "'";
    }
    const auto name = argument.substr(0, equals);
    const auto text = argument.substr(equals + 1);
    const SettingSpec* spec = findSetting(name);
    if (spec == nullptr) return "unknown setting '" + std::string(name) + "'";
    const auto value = parseSettingValue(text);
    if (!value) {
        return "invalid value '" + std::string(text) + "' for " + std::string(name) +
               " (a decimal integer 0..65535)";
    }
    return SettingAssignment{spec, *value};
}

}  // namespace vornix::cli
