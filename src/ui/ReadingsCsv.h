// A watch's readings as CSV for the user to keep: "# " comment lines naming the quantity, the
// port and the firmware revision, then "time,value" and one line per reading, each time local
// ISO-8601 with milliseconds and the zone's offset. Pure functions (UTF-8 text), no file access.
#pragma once

#include <string>

#include "ui/WatchRecord.h"

namespace vornix {

// The whole file, lines ending with a line feed.
std::string readingsCsv(const WatchRecord& record);

}  // namespace vornix
