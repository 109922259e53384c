// Reading the leading decimal integer of a text, the rule every numeric device reply and every
// number field of the window follows: optional white space, optional sign, at least one digit;
// whatever follows the digits is ignored; the value saturates to the signed 32-bit range.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vornix {

// Absent when the text has no leading integer.
std::optional<std::int32_t> leadingInteger(std::string_view text);

// The device's numeric test: the leading integer reduced to its low 16 bits, as unsigned
// ("-1" gives 65535, "70000" gives 4464, "12abc" gives 12); absent when not numeric.
std::optional<std::uint16_t> numericValue(std::string_view text);

// A number in a device reply: the leading integer as above, but only within 0..65535. A number
// outside (a negative one included) is no value at all: its low 16 bits would be another one.
// Absent when the text has no leading integer or its integer lies outside.
std::optional<std::uint16_t> replyValue(std::string_view text);

// A window field's number: the leading integer (0 when there is none), low 16 bits.
std::uint16_t fieldNumber(std::string_view text);

}  // namespace vornix
