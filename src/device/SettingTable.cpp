#include "device/SettingTable.h"

namespace vornix {

const std::array<SettingInfo, 6>& settingTable() {
    static const std::array<SettingInfo, 6> table{{
        {SettingId::PosRotation, "pos-rotation", false},
        {SettingId::NegRotation, "neg-rotation", false},
        {SettingId::CycleTimeout, "cycle-timeout", false},
        {SettingId::MotorSpeed, "motor-speed", true},
        {SettingId::CurrentLimit, "current-limit", true},
        {SettingId::IrDetection, "ir-detection", true},
    }};
    return table;
}

const SettingInfo* findSetting(std::string_view name) {
    for (const auto& info : settingTable()) {
        if (info.name == name) return &info;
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
