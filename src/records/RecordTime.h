// Times in records: a record carries its local ISO-8601 text and the instant in milliseconds
// since the epoch; a listing's --since takes a date or a date and time, local unless it names
// its offset. No Qt; pure functions (they read the local time zone).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vornix {

std::int64_t epochMilliseconds(std::chrono::system_clock::time_point time);

// "2026-12-18", "2026-12-18T09:12", "2026-12-18T09:12:03", "2026-12-18 09:12:03.118", each
// optionally followed by "Z" or "+01:00" / "-0500"; without an offset it is local time.
// Absent when the text is none of these (or names no real date).
std::optional<std::int64_t> parseRecordTime(std::string_view text);

}  // namespace vornix
