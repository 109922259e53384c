/*
 * Turns decimal digits into an unsigned number and offers that as a CLI11 transform.
 * parseWholeNumber() knows only the maximum; the transform adds the minimum, rewrites accepted
 * text in place and answers refused text with a message.
 */
#include "cli/WholeNumberOption.h"

#include <limits>
#include <string>

namespace vornix::cli {

std::optional<std::uint64_t> parseWholeNumber(std::string_view text, std::uint64_t max) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // With max 100 and the text "101", value is 10 at the last digit and (100 - 1) / 10 is 9,
        // so it is refused before the multiplication.
        if (value > (max - digit) / 10) return std::nullopt;  // the next step would pass max
        value = value * 10 + digit;
    }
    return value;
}

CLI::Validator wholeNumberOption(std::uint64_t min, std::uint64_t max, const std::string& what) {
    // The largest 64-bit value as max means no upper limit, so the message then names the minimum
    // only.
    std::string range = std::to_string(min) + " or more";
    if (max != std::numeric_limits<std::uint64_t>::max())
        range = "from " + std::to_string(min) + " to " + std::to_string(max);
    return CLI::Validator(
        [min, max, what, range](std::string& text) -> std::string {
            const auto value = parseWholeNumber(text, max);
            if (value && *value >= min) {
                // Handed on without leading zeros: the parser would read "016" as octal.
                text = std::to_string(*value);
                // CLI11 takes an empty string as acceptance and any other as the error.
                return {};
            }
            return "must be a whole " + what + " (" + range + ", decimal digits only), not '" +
                   text + "'";
        },
        "N");
}

}  // namespace vornix::cli
