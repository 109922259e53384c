// Fuzz target: building the settings record from the replies of a settings read. The input is
// cut into frames (see FuzzInput.h); the result is compared with the rule: each of the six
// letters c i r l s t must have at least one report whose content holds a number 0..65535 by the
// numeric test (white space, sign, digits, anything after them ignored), the last such report
// wins.
#include <algorithm>
#include <array>
#include <string>

#include "FuzzInput.h"
#include "device/SettingsData.h"
#include "link/DeviceProtocol.h"
#include "support/NumberText.h"

using namespace vornix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Half of the inputs as the read thread publishes frames (with LF CR), half as raw chunks.
    FrameList frames;
    if (size > 0 && (data[0] & 1u) != 0) {
        frames = fuzz::terminatedFrames(data + 1, size - 1);
    } else {
        for (auto& chunk : fuzz::chunks(data, size)) {
            frames.push_back(std::make_shared<std::vector<std::uint8_t>>(std::move(chunk)));
        }
    }

    constexpr std::string_view letters = "cirlst";
    std::array<std::optional<std::uint16_t>, 6> expected{};
    for (const FrameBuffer& frame : frames) {
        if (frame->empty()) continue;
        const std::size_t slot = letters.find(static_cast<char>(frame->front()));
        if (slot == std::string_view::npos || frame->size() <= 4) continue;
        const std::string content(frame->begin() + 2, frame->end() - 2);
        std::uint16_t value = 0;
        if (fuzz::referenceReplyValue(content, value)) expected[slot] = value;
    }
    bool complete = true;
    for (const auto& v : expected) complete = complete && v.has_value();

    const std::optional<SettingsData> record = SettingsData::createFromResults(frames);
    fuzz::check(frames.empty(), "the replies must be consumed");
    fuzz::check(record.has_value() == complete, "record presence differs from the rule");
    if (record) {
        fuzz::check(record->getCurrThreshold() == *expected[0], "current threshold");
        fuzz::check(record->getMinIRDetection() == *expected[1], "infra-red detection");
        fuzz::check(record->getPosRotation() == *expected[2], "positive rotation");
        fuzz::check(record->getNegRotation() == *expected[3], "negative rotation");
        fuzz::check(record->getMotorSpeed() == *expected[4], "motor speed");
        fuzz::check(record->getCycleTimeoutMins() == *expected[5], "cycle time-out");
    }
    return 0;
}
