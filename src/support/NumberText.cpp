#include "support/NumberText.h"

#include <limits>

namespace vornix {

std::optional<std::int32_t> leadingInteger(std::string_view text) {
    std::size_t i = 0;
    auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // A sign needs a digit right after it: "-" and "+ 5" are absent, not 0.
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;

    // Accumulate in 64 bits and stop growing once past the 32-bit range: saturation only
    // needs to know the value is out of range, not by how much.
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // The last step taken starts from at most 2147483648 and gives at most 21474836489, so 64
        // bits cannot overflow however many digits follow.
        if (magnitude <= limit) magnitude = magnitude * 10 + (text[i] - '0');
    }
    std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

std::optional<std::uint16_t> numericValue(std::string_view text) {
    auto value = leadingInteger(text);
    if (!value) return std::nullopt;
    // Saturation comes before the cut: "4294967296" becomes 2147483647 and then 65535, not 0.
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(*value) & 0xFFFFu);
}

std::optional<std::uint16_t> replyValue(std::string_view text) {
    const auto value = leadingInteger(text);
    if (!value || *value < 0 || *value > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

std::uint16_t fieldNumber(std::string_view text) { return numericValue(text).value_or(0); }

}  // namespace vornix
