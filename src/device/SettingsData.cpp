#include "device/SettingsData.h"

#include <array>
#include <string>

#include "device/SettingTable.h"
#include "link/DeviceProtocol.h"
#include "support/NumberText.h"

namespace vornix {

SettingsData::SettingsData(std::uint16_t currThreshold, std::uint16_t minIRDetection,
                           std::uint16_t posRotation, std::uint16_t negRotation,
                           std::uint16_t motorSpeed, std::uint16_t cycleTimeoutMins)
    : m_currThreshold(currThreshold),
      m_minIRDetection(minIRDetection),
      m_posRotation(posRotation),
      m_negRotation(negRotation),
      m_motorSpeed(motorSpeed),
      m_cycleTimeoutMins(cycleTimeoutMins) {}

std::optional<SettingsData> SettingsData::createFromResults(FrameList& results) {
    // One place per setting, in the table's order; a read succeeds only when all six are filled.
    std::array<std::optional<std::uint16_t>, SETTING_TABLE.size()> found;
    while (!results.empty()) {
        FrameBuffer frame = results.front();
        results.pop_front();
        if (!frame || frame->empty()) continue;
        const SettingInfo* setting = findSettingByReply(frame->front());
        if (setting == nullptr) continue;
        const FrameBuffer content = DeviceProtocol::extractContent(frame);
        if (!content) continue;
        // Read by the numeric test (" 80", "+80" and "80 " are 80), but "70000" or "-1"
        // leave the setting missing rather than a wrapped value that a later save would write
        // back.
        const std::string text(content->begin(), content->end());
        if (const auto value = replyValue(text)) found[settingIndex(setting->id)] = *value;
    }
    SettingsData settings(0, 0, 0, 0, 0, 0);
    for (const auto& info : settingTable()) {
        const auto& value = found[settingIndex(info.id)];
        if (!value) return std::nullopt;
        setSettingValue(settings, info.id, *value);
    }
    return settings;
}

}  // namespace vornix
