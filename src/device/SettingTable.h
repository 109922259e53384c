// The six settings under the names the command line and the settings file give them, in their
// fixed order, with the three that sit behind the access code. Pure data and accessors; safe on
// any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "device/SettingsData.h"

namespace vornix {

enum class SettingId {
    PosRotation,
    NegRotation,
    CycleTimeout,
    MotorSpeed,
    CurrentLimit,
    IrDetection
};

struct SettingInfo {
    SettingId id;
    std::string_view name;
    bool advanced;  // behind the access code
};

// pos-rotation, neg-rotation, cycle-timeout, motor-speed, current-limit, ir-detection.
const std::array<SettingInfo, 6>& settingTable();
// Exact name, case-sensitive; null when there is no such setting.
const SettingInfo* findSetting(std::string_view name);

std::uint16_t settingValue(const SettingsData& settings, SettingId id);
void setSettingValue(SettingsData& settings, SettingId id, std::uint16_t value);

}  // namespace vornix
