/*
 * Turns device numbers into label texts, and field texts into numbers through the parsers of
 * NumberText.
 */
#include "ui/DisplayFormat.h"

#include <string>

#include "support/NumberText.h"

namespace vornix {

QString revisionText(const QString& revision) { return QStringLiteral("Rev. %1").arg(revision); }

QString batteryLevelText(std::int32_t raw) {
    const double volts = raw * 1.0 / 111.0;
    // Rounded to one decimal: 1340 / 111 is about 12.07 and reads "12.1 V".
    return QString::asprintf("%.01f V", volts);
}

QString readingText(std::int32_t value) { return QString::number(value); }

// The largest input, 65535, gives 1092 and 15, so neither cast loses anything.
WaitTime splitCycleTimeout(std::uint16_t cycleTimeoutMins) {
    return {static_cast<std::uint16_t>(cycleTimeoutMins / 60),
            static_cast<std::uint16_t>(cycleTimeoutMins % 60)};
}

std::uint16_t fieldNumberOf(const QString& text) {
    const std::string digits = text.toStdString();
    return fieldNumber(digits);
}

std::int64_t leadingIntegerOf(const QString& text) {
    return leadingInteger(text.toStdString()).value_or(0);
}

std::uint16_t waitTimeMinutes(const QString& hoursText, const QString& minutesText) {
    const std::int64_t hours = leadingInteger(hoursText.toStdString()).value_or(0);
    const std::int64_t minutes = leadingInteger(minutesText.toStdString()).value_or(0);
    // A total beyond 16 bits wraps: 1100 hours and 0 minutes make 66000, which comes out as 464.
    return static_cast<std::uint16_t>(static_cast<std::uint64_t>(hours * 60 + minutes) & 0xFFFFu);
}

}  // namespace vornix
