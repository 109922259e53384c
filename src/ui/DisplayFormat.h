// The texts the main view shows for device values, and the numbers it takes from its fields.
// Pure functions, called on the main thread by MasterViewController and by the tests.
#pragma once

#include <QString>
#include <cstdint>

namespace vornix {

// "Rev. 1.2"
QString revisionText(const QString& revision);

// The device reports its battery in steps of 1/111 V: 1332 reads "12.0 V".
QString batteryLevelText(std::int32_t raw);

// A reading as a plain decimal number ("%d").
QString readingText(std::int32_t value);

// The cycle time-out in minutes as the two wait-time fields show it: 135 is 2 h 15 min.
struct WaitTime {
    std::uint16_t hours;
    std::uint16_t minutes;
    bool operator==(const WaitTime&) const = default;
};
WaitTime splitCycleTimeout(std::uint16_t cycleTimeoutMins);

// A field's number: its leading decimal integer (0 when there is none), low 16 bits, unsigned.
std::uint16_t fieldNumberOf(const QString& text);

// A field's leading decimal integer (0 when there is none), not cut to 16 bits.
std::int64_t leadingIntegerOf(const QString& text);

// hours x 60 + minutes from the two fields' leading integers, low 16 bits.
std::uint16_t waitTimeMinutes(const QString& hoursText, const QString& minutesText);

}  // namespace vornix
