// Counts and times on the command line: decimal digits only, within a range. A sign, "0x", a
// fraction, an exponent or white space make no number here, and a value past the range is
// refused rather than wrapped, so that "-1" never becomes "no limit". Main thread only.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vornix::cli {

// The value of `text` when it is decimal digits only and at most `max`.
std::optional<std::uint64_t> parseWholeNumber(std::string_view text, std::uint64_t max);

// A parser transform (->transform) for a whole number from `min` to `max`: refuses anything
// else, and hands the value on as plain digits. `what` names it in the message.
CLI::Validator wholeNumberOption(std::uint64_t min, std::uint64_t max, const std::string& what);

}  // namespace vornix::cli
