// The six settings as the command line names them, in their fixed order, and the strict check of
// a value typed by the user. Pure functions; no device access.
#pragma once

#include "device/SettingsData.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vornix::cli {

enum class SettingId { PosRotation, NegRotation, CycleTimeout, MotorSpeed, CurrentLimit, IrDetection };

struct SettingSpec {
    SettingId id;
    std::string_view name;
    bool advanced;  // behind the access code
};

// pos-rotation, neg-rotation, cycle-timeout, motor-speed, current-limit, ir-detection.
const std::array<SettingSpec, 6>& settingSpecs();
const SettingSpec* findSetting(std::string_view name);

std::uint16_t settingValue(const SettingsData& settings, SettingId id);
void setSettingValue(SettingsData& settings, SettingId id, std::uint16_t value);

// A decimal integer 0..65535 written with digits only (no sign, no blanks).
std::optional<std::uint16_t> parseSettingValue(std::string_view text);

struct SettingAssignment {
    const SettingSpec* spec;
    std::uint16_t value;
};

// "NAME=VALUE"; on failure the message that explains it.
std::variant<SettingAssignment, std::string> parseAssignment(std::string_view argument);

}  // namespace vornix::cli
