// The record of one provisioned unit as every kind of record keeps it (a JSON-lines file, an
// SQLite database, a PostgreSQL server), the filter of a listing, and the one interface all
// kinds are written and read through. Plain values; no Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/UsbIdentity.h"
#include "support/Result.h"

namespace vornix {

struct UnitRecord {
    std::uint64_t unit = 0;    // the unit's number in its run
    std::string time;          // local ISO-8601 with milliseconds and offset
    std::int64_t epochMs = 0;  // the same instant, for ordering and --since
    std::string station;
    std::string port;
    std::optional<UsbIdentity> usb;  // the port's, where it is a USB device
    std::string revision;            // empty when no unit answered
    std::optional<std::uint16_t> batteryRaw;
    bool passed = false;
    std::optional<std::string> reason;     // absent for PASS
    std::string before;                    // the settings read first, as a JSON object's text
    std::string after;                     // the settings read after the saves, likewise
    std::optional<std::string> motorTest;  // the motor test's samples as JSON text, when it ran
    bool operator==(const UnitRecord&) const = default;
};

struct RecordFilter {
    std::optional<bool> passed;                // --result PASS|FAIL
    std::optional<std::string> station;        // --station NAME
    std::optional<std::int64_t> sinceEpochMs;  // --since TIME: at or after
};

// Whether `record` is one the filter lets through.
bool recordMatches(const UnitRecord& record, const RecordFilter& filter);

// A place records go to and come back from. append() returns once the record is on the disk
// (synced, or committed by the database), or fails with the reason it is not.
class RecordSink {
public:
    virtual ~RecordSink() = default;
    RecordSink() = default;
    RecordSink(const RecordSink&) = delete;
    RecordSink& operator=(const RecordSink&) = delete;

    virtual Result<void> append(const UnitRecord& record) = 0;
    // The records the filter lets through, oldest first; or why they could not be read.
    virtual Result<std::vector<UnitRecord>> list(const RecordFilter& filter) = 0;
    // How messages name it: the path, or the server's address without a password.
    virtual std::string name() const = 0;
};

}  // namespace vornix
