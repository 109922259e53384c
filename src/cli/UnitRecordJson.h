// A unit's record as one JSON object, the line of a JSON-lines record file and of
// `records --json`: {"unit", "time", "station", "port", "usb", "revision", "battery-raw",
// "before", "after", "result", "reason"} and "motor-test" when a test ran; and read back from
// such a line. Pure functions; main thread.
#pragma once

#include <optional>
#include <string>

#include "cli/JsonText.h"
#include "records/UnitRecord.h"

namespace vornix::cli {

Json unitRecordJson(const UnitRecord& record);
// The record a line holds; absent when it is not one (a torn last line, another file).
std::optional<UnitRecord> unitRecordFromJson(const std::string& line);

// records --csv: the header, and one row per record (fields quoted where they must be).
std::string unitRecordCsvHeader();
std::string unitRecordCsvRow(const UnitRecord& record);

}  // namespace vornix::cli
