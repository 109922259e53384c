#include "device/SettingsData.h"

#include <string>

#include "link/DeviceProtocol.h"
#include "link/Globals.h"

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
    // One bit per setting still missing; a read succeeds only when every bit is cleared.
    struct Slot {
        std::uint8_t letter;
        std::uint8_t bit;
        std::uint16_t value;
    };
    Slot slots[] = {
        {SAVE_CURR_LIMIT_RESP, 0x20, VAL_UNDEF},  {SAVE_IR_RESP, 0x10, VAL_UNDEF},
        {SAVE_POS_ROT_RESP, 0x08, VAL_UNDEF},     {SAVE_NEG_ROT_RESP, 0x04, VAL_UNDEF},
        {SAVE_MOTOR_SPEED_RESP, 0x02, VAL_UNDEF}, {SAVE_CYCLE_TO_RESP, 0x01, VAL_UNDEF},
    };
    std::uint8_t missing = 0x3F;

    while (!results.empty()) {
        FrameBuffer frame = results.front();
        results.pop_front();
        if (!frame || frame->empty()) continue;
        for (Slot& slot : slots) {
            if (slot.letter != frame->front()) continue;
            FrameBuffer content = DeviceProtocol::extractContent(frame);
            if (!content) break;
            // A plain decimal number only: "70000" or "-1" leave the setting missing rather
            // than a wrapped value that a later save would write back.
            auto value = DeviceProtocol::decimalContent(*content);
            if (value) {
                slot.value = *value;
                missing = static_cast<std::uint8_t>(missing & ~slot.bit);
            }
            break;
        }
    }
    if (missing != 0) return std::nullopt;
    return SettingsData(slots[0].value, slots[1].value, slots[2].value, slots[3].value,
                        slots[4].value, slots[5].value);
}

}  // namespace vornix
