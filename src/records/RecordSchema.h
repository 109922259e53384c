// The one schema of the record databases (SQLite and PostgreSQL alike): a table `units` with a
// row per unit, and `vornix_schema` holding the schema's version. Created when missing; a
// database of a later version is refused rather than written wrongly.
#pragma once

#include <string>

#include "support/Result.h"

namespace vornix {

inline constexpr int RECORD_SCHEMA_VERSION = 1;

// The columns written and read, in this order, after the key. "before" and "after" are quoted
// everywhere: both are words of SQL.
inline constexpr const char* RECORD_COLUMNS =
    "unit, time, epoch_ms, station, port, usb_vendor, usb_product, usb_serial, revision, "
    "battery_raw, result, reason, \"before\", \"after\", motor_test";
inline constexpr int RECORD_COLUMN_COUNT = 15;

// The statements after the key's own type, shared by both kinds.
inline constexpr const char* RECORD_TABLE_BODY =
    "unit BIGINT NOT NULL, "
    "time TEXT NOT NULL, "
    "epoch_ms BIGINT NOT NULL, "
    "station TEXT NOT NULL, "
    "port TEXT NOT NULL, "
    "usb_vendor TEXT, "
    "usb_product TEXT, "
    "usb_serial TEXT, "
    "revision TEXT NOT NULL, "
    "battery_raw INTEGER, "
    "result TEXT NOT NULL CHECK (result IN ('PASS', 'FAIL')), "
    "reason TEXT, "
    "\"before\" TEXT, "
    "\"after\" TEXT, "
    "motor_test TEXT";

// A database of a later schema is refused: its table may hold what this program cannot keep.
inline Result<void> checkSchemaVersion(int version) {
    if (version > RECORD_SCHEMA_VERSION) {
        return fail("the records were made by a later version (schema " + std::to_string(version) +
                    ", this program knows " + std::to_string(RECORD_SCHEMA_VERSION) + ")");
    }
    return ok();
}

}  // namespace vornix
