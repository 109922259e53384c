/*
 * Turns clock times and written times into milliseconds since the Unix epoch. The parser walks the
 * text once with a shared position `at`, which number() and skip() move only when they match, so
 * an optional part can be tried and passed over. Ranges are checked before the calendar
 * conversion, and the day after it.
 */
#include "records/RecordTime.h"

#include <cctype>
#include <ctime>

namespace vornix {

namespace {

// Reads exactly `digits` decimal digits at `at`, moving past them.
std::optional<int> number(std::string_view text, std::size_t& at, std::size_t digits) {
    if (at + digits > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const char c = text[at + i];
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    at += digits;
    return value;
}

bool skip(std::string_view text, std::size_t& at, char c) {
    if (at < text.size() && text[at] == c) {
        ++at;
        return true;
    }
    return false;
}

}  // namespace

std::int64_t epochMilliseconds(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// Takes a date, then optionally hours and minutes, seconds, three digits of milliseconds and a
// zone. What is left out is 0, and without a zone the time is local: "2024-03-01" is local
// midnight.
std::optional<std::int64_t> parseRecordTime(std::string_view text) {
    std::size_t at = 0;
    std::tm parts{};
    const auto year = number(text, at, 4);
    if (!year || !skip(text, at, '-')) return std::nullopt;
    const auto month = number(text, at, 2);
    if (!month || !skip(text, at, '-')) return std::nullopt;
    const auto day = number(text, at, 2);
    if (!day) return std::nullopt;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millis = 0;
    if (skip(text, at, 'T') || skip(text, at, ' ')) {
        const auto h = number(text, at, 2);
        if (!h || !skip(text, at, ':')) return std::nullopt;
        const auto m = number(text, at, 2);
        if (!m) return std::nullopt;
        hour = *h;
        minute = *m;
        if (skip(text, at, ':')) {
            const auto s = number(text, at, 2);
            if (!s) return std::nullopt;
            second = *s;
            if (skip(text, at, '.')) {
                const auto ms = number(text, at, 3);
                if (!ms) return std::nullopt;
                millis = *ms;
            }
        }
    }
    std::optional<int> offsetMinutes;
    if (skip(text, at, 'Z')) {
        offsetMinutes = 0;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        // The sign covers hours and minutes together: "-05:30" is -(5 * 60 + 30) = -330.
        const int sign = text[at] == '-' ? -1 : 1;
        ++at;
        const auto oh = number(text, at, 2);
        skip(text, at, ':');
        const auto om = number(text, at, 2);
        if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
        offsetMinutes = sign * (*oh * 60 + *om);
    }
    // Anything left over refuses the text, such as a fourth digit after the point.
    if (at != text.size()) return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || hour > 23 || minute > 59 ||
        second > 60) {
        return std::nullopt;
    }
    parts.tm_year = *year - 1900;
    parts.tm_mon = *month - 1;
    parts.tm_mday = *day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    std::time_t seconds = 0;
    if (offsetMinutes) {
        // timegm reads the fields as UTC, so the offset is taken off: 12:00+02:00 gives 12:00 less
        // 7200 s, which is 10:00 UTC.
        seconds = ::timegm(&parts) - static_cast<std::time_t>(*offsetMinutes) * 60;
    } else {
        parts.tm_isdst = -1;  // the local zone decides
        seconds = std::mktime(&parts);
    }
    // Works because timegm and mktime normalise `parts` in place.
    if (parts.tm_mday != *day) return std::nullopt;  // 31 February rolled into March
    return static_cast<std::int64_t>(seconds) * 1000 + millis;
}

}  // namespace vornix
