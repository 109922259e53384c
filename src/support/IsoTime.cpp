#include "support/IsoTime.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

namespace vornix {

std::string isoLocalTime(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const std::int64_t sinceEpoch = duration_cast<milliseconds>(time.time_since_epoch()).count();
    std::int64_t seconds = sinceEpoch / 1000;
    std::int64_t millis = sinceEpoch % 1000;
    if (millis < 0) {  // before 1970: the fraction counts up from the earlier second
        millis += 1000;
        seconds -= 1;
    }
    const auto whole = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (::localtime_r(&whole, &local) == nullptr) return "0000-00-00T00:00:00.000+00:00";
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    const long offset = local.tm_gmtoff;
    const long absolute = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%s.%03d%c%02ld:%02ld", date, static_cast<int>(millis),
                  offset < 0 ? '-' : '+', absolute / 3600, absolute / 60 % 60);
    return text;
}

std::string isoUtcTime(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    if (::gmtime_r(&seconds, &utc) == nullptr) return "0000-00-00T00:00:00Z";
    char text[32];
    const auto length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, length);
}

}  // namespace vornix
