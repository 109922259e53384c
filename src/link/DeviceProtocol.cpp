/*
 * Decides which device frames are acceptable and packs requests. Exchange matches a frame's first
 * byte against awaitedReplyLetters while collecting, and puts the collected frames through
 * isValidReply before it returns them. No state is kept between calls.
 */
#include "link/DeviceProtocol.h"

#include <algorithm>
#include <array>

#include "link/Globals.h"

namespace vornix {

bool DeviceProtocol::isResponseStart(std::uint8_t byte) {
    static constexpr std::array<std::uint8_t, 13> starts = {'b', 'c', 'i', 'I', 'r', 'l', 's',
                                                            't', 'o', 'v', 'n', 'm', 'z'};
    return std::find(starts.begin(), starts.end(), byte) != starts.end();
}

FrameBuffer DeviceProtocol::extractContent(const FrameBuffer& frame) {
    // A reply of 4 bytes, such as "b," LF CR, passes isValidReply yet gives null here, so a valid
    // frame may still have no content.
    if (!frame || frame->size() <= 4) return nullptr;
    // Two bytes go from the front wherever the separator stood: "b,12" LF CR gives "12", but
    // "IR:5" LF CR gives ":5".
    return std::make_shared<std::vector<std::uint8_t>>(frame->begin() + 2, frame->end() - 2);
}

bool DeviceProtocol::isValidReply(const std::vector<std::uint8_t>& frame) {
    const std::size_t length = frame.size();
    // Keeps the fixed indexes in range and the unsigned length - 2 from wrapping.
    if (length < 4) return false;
    const bool separator =
        frame[1] == SEPARATOR || frame[1] == SEPARATOR_IR || frame[2] == SEPARATOR_IR;
    return separator && isResponseStart(frame[0]) && frame[length - 2] == END_1 &&
           frame[length - 1] == END_2;
}

bool DeviceProtocol::isWellFormed(std::string_view text) {
    const std::size_t length = text.size();
    if (length < 4) return false;
    return text[1] == static_cast<char>(SEPARATOR) &&
           isResponseStart(static_cast<std::uint8_t>(text[0])) &&
           text[length - 2] == static_cast<char>(END_1) &&
           text[length - 1] == static_cast<char>(END_2);
}

// The result is a set of single letters, not a prefix; its views point at literals, so they
// outlive the call.
std::optional<std::string_view> DeviceProtocol::awaitedReplyLetters(std::uint8_t request) {
    switch (request) {
        case READ_REV_REQ:
            return "b";
        case READ_V_BATT_REQ:
            return "v";
        case READ_REED_SENSOR_REQ:
            return "o";
        case READ_IR_REQ:
            return "In";  // "IR: <value>", or a reply under the letter n
        case READ_SETTINGS_REQ:
            return "cirlst";
        case SAVE_CURR_LIMIT_REQ:
            return "c";
        case SAVE_IR_REQ:
            return "i";
        case SAVE_POS_ROT_REQ:
            return "r";
        case SAVE_NEG_ROT_REQ:
            return "l";
        case SAVE_MOTOR_SPEED_REQ:
            return "s";
        case SAVE_CYCLE_TO_REQ:
            return "t";
        default:
            return std::nullopt;
    }
}

FrameBuffer DeviceProtocol::createFrame(std::uint8_t letter, const std::uint8_t* content,
                                        std::uint64_t contentLength) {
    // Null content overrides contentLength; two content bytes make a five-byte frame ending at
    // index 4.
    const std::size_t n = (content == nullptr) ? 0 : static_cast<std::size_t>(contentLength);
    auto frame = std::make_shared<std::vector<std::uint8_t>>(n + 3);
    (*frame)[0] = letter;
    if (n > 0) std::copy(content, content + n, frame->begin() + 1);
    (*frame)[n + 1] = END_1;
    (*frame)[n + 2] = END_2;
    return frame;
}

}  // namespace vornix
