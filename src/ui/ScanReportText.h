// Why a search found no device, in words a user can act on: one line per candidate port with
// what the scan met there and the fix, or what to do when there was no candidate at all.
// Pure function; main thread.
#pragma once

#include <QString>

#include "link/ScanReport.h"

namespace vornix {

// "Could not find device. Please try again." followed by one line per port, e.g.
// "/dev/ttyUSB0 busy (held by PID 4242 minicom): close that program, then press Open."
QString scanReportText(const ScanReport& report);

}  // namespace vornix
