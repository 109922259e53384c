// Fuzz target: the exchange's reply check and the well-formedness check of a surplus frame,
// on arbitrary bytes, compared with the rules written out independently in FuzzInput.h.
#include "FuzzInput.h"
#include "link/DeviceProtocol.h"

using namespace vornix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> frame(data, data + size);
    const std::size_t n = frame.size();

    fuzz::check(DeviceProtocol::isValidReply(frame) == fuzz::referenceValidReply(frame),
                "reply check differs from the rule");
    const bool wellFormed = DeviceProtocol::isWellFormed(fuzz::asText(frame));
    fuzz::check(wellFormed == fuzz::referenceWellFormed(frame),
                "well-formedness check differs from the rule");
    // Every well-formed frame is also a valid reply; the other way round only without ':'.
    if (wellFormed) {
        fuzz::check(DeviceProtocol::isValidReply(frame), "well formed but not a reply");
    }
    for (std::size_t i = 0; i < n && i < 4; ++i) {
        fuzz::check(DeviceProtocol::isResponseStart(frame[i]) == fuzz::isReplyStart(frame[i]),
                    "reply-start set differs");
    }
    return 0;
}
