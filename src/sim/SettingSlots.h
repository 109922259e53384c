// How the stand-in keeps each of its six settings: the request letter that saves it, the letter
// of its reply (the save's echo and its frame of a settings read), its place in Settings and
// its key in the state file. Written here on its own rather than taken from the tool's table
// of settings, so that the stand-in the tool is tested against does not repeat a mistake in it.
// Pure data; safe on any thread.
#pragma once

#include <array>
#include <cstdint>

#include "link/Globals.h"
#include "sim/SimulatedDevice.h"

namespace vornix::sim {

struct SettingSlot {
    char request;                     // 'C'
    char reply;                       // 'c'
    std::uint16_t Settings::*member;  // &Settings::currThreshold
    const char* stateKey;             // "currThreshold"
};

inline constexpr std::array<SettingSlot, 6> SETTING_SLOTS{{
    {SAVE_CURR_LIMIT_REQ, SAVE_CURR_LIMIT_RESP, &Settings::currThreshold, "currThreshold"},
    {SAVE_IR_REQ, SAVE_IR_RESP, &Settings::minIRDetection, "minIRDetection"},
    {SAVE_POS_ROT_REQ, SAVE_POS_ROT_RESP, &Settings::posRotation, "posRotation"},
    {SAVE_NEG_ROT_REQ, SAVE_NEG_ROT_RESP, &Settings::negRotation, "negRotation"},
    {SAVE_MOTOR_SPEED_REQ, SAVE_MOTOR_SPEED_RESP, &Settings::motorSpeed, "motorSpeed"},
    {SAVE_CYCLE_TO_REQ, SAVE_CYCLE_TO_RESP, &Settings::cycleTimeoutMins, "cycleTimeoutMins"},
}};

// The slot saved by `request` ('C') or answered under `reply` ('c'); null for other letters.
inline const SettingSlot* slotForRequest(char request) {
    for (const auto& slot : SETTING_SLOTS)
        if (slot.request == request) return &slot;
    return nullptr;
}

inline const SettingSlot* slotForReply(char reply) {
    for (const auto& slot : SETTING_SLOTS)
        if (slot.reply == reply) return &slot;
    return nullptr;
}

}  // namespace vornix::sim
