// Recognising and unpacking device frames, and building request frames. Pure functions,
// safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/FrameBuffer.h"

namespace vornix {

class DeviceProtocol {
public:
    // The thirteen reply-start characters: b c i I r l s t o v n m z.
    static bool isResponseStart(std::uint8_t byte);
    // The frame without reply letter, separator and terminator; absent for 4 bytes or fewer.
    static FrameBuffer extractContent(const FrameBuffer& frame);
    // The exchange's test of a collected reply ("," at 1, or ":" at 1 or 2; reply-start at 0;
    // LF CR at the end).
    static bool isValidReply(const std::vector<std::uint8_t>& frame);
    // The test of a surplus frame: "," at 1 only (":" not accepted), reply-start at 0, LF CR.
    static bool isWellFormed(std::string_view text);
    // The reply letters a request awaits (for G the six settings letters; for N the "IR: "
    // reading and its reply letter); absent for a letter the tool never sends with a reply
    // awaited, whose replies are then any reply-start letter.
    static std::optional<std::string_view> awaitedReplyLetters(std::uint8_t request);
    // A request frame: letter, content, LF, CR.
    static FrameBuffer createFrame(std::uint8_t letter, const std::uint8_t* content,
                                   std::uint64_t contentLength);
};

}  // namespace vornix
