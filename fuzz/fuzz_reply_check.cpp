// Fuzz target: the exchange's reply check and the well-formedness check of a surplus frame,
// on arbitrary bytes, compared with the rules written out independently here.
#include "FuzzInput.h"
#include "link/DeviceProtocol.h"

using namespace vornix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> frame(data, data + size);
    const std::size_t n = frame.size();

    const bool terminated = n >= 4 && frame[n - 2] == 0x0A && frame[n - 1] == 0x0D;
    const bool startsReply = n >= 4 && fuzz::isReplyStart(frame[0]);
    const bool anySeparator = n >= 4 && (frame[1] == ',' || frame[1] == ':' || frame[2] == ':');
    const bool commaOnly = n >= 4 && frame[1] == ',';

    fuzz::check(DeviceProtocol::isValidReply(frame) == (terminated && startsReply && anySeparator),
                "reply check differs from the rule");
    const std::string text = fuzz::asText(frame);
    fuzz::check(DeviceProtocol::isWellFormed(text) == (terminated && startsReply && commaOnly),
                "well-formedness check differs from the rule");
    // Every well-formed frame is also a valid reply; the other way round only without ':'.
    if (DeviceProtocol::isWellFormed(text)) {
        fuzz::check(DeviceProtocol::isValidReply(frame), "well formed but not a reply");
    }
    for (std::size_t i = 0; i < n && i < 4; ++i) {
        fuzz::check(DeviceProtocol::isResponseStart(frame[i]) == fuzz::isReplyStart(frame[i]),
                    "reply-start set differs");
    }
    return 0;
}
