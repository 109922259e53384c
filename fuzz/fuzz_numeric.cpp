// Fuzz target: the numeric test every numeric reply goes through, on arbitrary text, compared
// with a reference built on strtoll (leading white space, optional sign, digits; saturated to
// 32 bits; low 16 bits kept).
#include "FuzzInput.h"
#include "support/NumberText.h"

using namespace vornix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::uint16_t expected = 0;
    const bool numeric = fuzz::referenceNumeric(text, expected);
    const std::optional<std::uint16_t> value = numericValue(text);
    fuzz::check(value.has_value() == numeric, "numeric test disagrees on whether text is numeric");
    if (numeric) fuzz::check(*value == expected, "numeric value differs from the reference");
    fuzz::check(fieldNumber(text) == (numeric ? expected : 0), "field number differs");
    std::uint16_t expectedReply = 0;
    const bool inRange = fuzz::referenceReplyValue(text, expectedReply);
    const std::optional<std::uint16_t> reply = replyValue(text);
    fuzz::check(reply.has_value() == inRange, "reply value disagrees on whether text holds one");
    if (inRange) fuzz::check(*reply == expectedReply, "reply value differs from the reference");
    return 0;
}
