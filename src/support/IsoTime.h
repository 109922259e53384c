// ISO-8601 time texts, the one formatter for every file, record and log that carries a time.
#pragma once

#include <chrono>
#include <string>

namespace vornix {

// Local time to the millisecond with its offset: 2027-01-03T06:40:00.123+01:00.
std::string isoLocalTime(std::chrono::system_clock::time_point time);

// UTC to the second: 2027-01-03T05:40:00Z.
std::string isoUtcTime(std::chrono::system_clock::time_point time);

}  // namespace vornix
