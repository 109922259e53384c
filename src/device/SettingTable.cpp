/*
 * Finds a settings row by name or by reply letter, and maps a SettingId to the matching field of
 * SettingsData, so that code walking the table needs no branch of its own per setting. Rows are
 * fetched by index without a search, so a compile-time check ties their order to the enum.
 */
#include "device/SettingTable.h"

namespace vornix {

namespace {

// Swapping the MotorSpeed and CurrentLimit rows would make i = 3 meet index 4: this returns false
// and the build stops.
constexpr bool rowsFollowTheIds() {
    for (std::size_t i = 0; i < SETTING_TABLE.size(); ++i) {
        if (settingIndex(SETTING_TABLE[i].id) != i) return false;
    }
    return true;
}
static_assert(rowsFollowTheIds(), "settingInfo(id) reads the row at the id's place");

}  // namespace

// The pointer leads into the static table: it stays valid for the whole run and is never freed.
const SettingInfo* findSetting(std::string_view name) {
    for (const auto& info : settingTable()) {
        if (info.name == name) return &info;
    }
    return nullptr;
}

const SettingInfo* findSettingByReply(std::uint8_t letter) {
    for (const auto& info : settingTable()) {
        if (info.reply == letter) return &info;
    }
    return nullptr;
}

std::uint16_t settingValue(const SettingsData& settings, SettingId id) {
    switch (id) {
        case SettingId::PosRotation:
            return settings.getPosRotation();
        case SettingId::NegRotation:
            return settings.getNegRotation();
        case SettingId::CycleTimeout:
            return settings.getCycleTimeoutMins();
        case SettingId::MotorSpeed:
            return settings.getMotorSpeed();
        case SettingId::CurrentLimit:
            return settings.getCurrThreshold();
        case SettingId::IrDetection:
            return settings.getMinIRDetection();
    }
    // Reached only when id holds a number outside the enum.
    return 0;
}

void setSettingValue(SettingsData& settings, SettingId id, std::uint16_t value) {
    switch (id) {
        case SettingId::PosRotation:
            settings.setPosRotation(value);
            return;
        case SettingId::NegRotation:
            settings.setNegRotation(value);
            return;
        case SettingId::CycleTimeout:
            settings.setCycleTimeoutMins(value);
            return;
        case SettingId::MotorSpeed:
            settings.setMotorSpeed(value);
            return;
        case SettingId::CurrentLimit:
            settings.setCurrThreshold(value);
            return;
        case SettingId::IrDetection:
            settings.setMinIRDetection(value);
            return;
    }
}

}  // namespace vornix
