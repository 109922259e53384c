// The one table of the device's six settings: for each, its names (command line and settings
// file, the window's words, the save's name in the log), the letters of its save and of its
// reply, and whether it sits behind the access code. Rows are in the settings' fixed order, the
// order the command line, the settings file and the window walk them. Pure data and accessors;
// safe on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "device/SettingsData.h"
#include "link/Globals.h"

namespace vornix {

// In the order of the table's rows.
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
    std::string_view name;       // command line and settings file: "pos-rotation"
    std::string_view label;      // the window's words: "clockwise rotation"
    std::string_view operation;  // the typed save in the log: "SavePositiveRotation"
    std::uint8_t saveRequest;    // the save's request letter: 'R'
    std::uint8_t reply;          // the save's echo and the settings read's frame: 'r'
    bool advanced;               // behind the access code
};

inline constexpr std::array<SettingInfo, 6> SETTING_TABLE{{
    {SettingId::PosRotation, "pos-rotation", "clockwise rotation", "SavePositiveRotation",
     SAVE_POS_ROT_REQ, SAVE_POS_ROT_RESP, false},
    {SettingId::NegRotation, "neg-rotation", "counter-clockwise rotation", "SaveNegativeRotation",
     SAVE_NEG_ROT_REQ, SAVE_NEG_ROT_RESP, false},
    {SettingId::CycleTimeout, "cycle-timeout", "wait time", "SaveCycleTimeout", SAVE_CYCLE_TO_REQ,
     SAVE_CYCLE_TO_RESP, false},
    {SettingId::MotorSpeed, "motor-speed", "motor speed", "SaveMotorSpeed", SAVE_MOTOR_SPEED_REQ,
     SAVE_MOTOR_SPEED_RESP, true},
    {SettingId::CurrentLimit, "current-limit", "motor current limit", "SaveCurrentLimit",
     SAVE_CURR_LIMIT_REQ, SAVE_CURR_LIMIT_RESP, true},
    {SettingId::IrDetection, "ir-detection", "IR detection threshold", "SaveIR", SAVE_IR_REQ,
     SAVE_IR_RESP, true},
}};

constexpr const std::array<SettingInfo, 6>& settingTable() { return SETTING_TABLE; }

// The row of `id` (rows are in the order of SettingId).
constexpr std::size_t settingIndex(SettingId id) { return static_cast<std::size_t>(id); }
constexpr const SettingInfo& settingInfo(SettingId id) { return SETTING_TABLE[settingIndex(id)]; }

// Exact name, case-sensitive; null when there is no such setting.
const SettingInfo* findSetting(std::string_view name);
// The setting whose replies carry `letter` ('c' for the current limit); null for other letters.
const SettingInfo* findSettingByReply(std::uint8_t letter);

std::uint16_t settingValue(const SettingsData& settings, SettingId id);
void setSettingValue(SettingsData& settings, SettingId id, std::uint16_t value);

}  // namespace vornix
