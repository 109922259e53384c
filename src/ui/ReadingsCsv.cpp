#include "ui/ReadingsCsv.h"

#include <cstdio>
#include <ctime>

namespace vornix {

namespace {

// Device and port texts go into comment lines: a line feed in them must not start a data line.
std::string oneLine(const std::string& text) {
    std::string line = text;
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return line;
}

}  // namespace

std::string localIsoTime(WatchRecord::Clock::time_point when) {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<milliseconds>(when.time_since_epoch()).count();
    // Floor division, so a time before 1970 still gets milliseconds 0..999.
    std::int64_t seconds = sinceEpoch / 1000;
    std::int64_t millis = sinceEpoch % 1000;
    if (millis < 0) {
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

std::string readingsCsv(const WatchRecord& record) {
    const WatchQuantity& quantity = record.quantity();
    std::string csv;
    csv.reserve(64 * (record.readings().size() + 8));
    csv +=
        "# quantity: " + oneLine(quantity.name) + " (" + oneLine(quantity.unitOrCounts()) + ")\n";
    csv += "# port: " + oneLine(record.port()) + "\n";
    csv += "# firmware revision: " + oneLine(record.revision()) + "\n";
    csv += "# started: " + localIsoTime(record.start()) + "\n";
    if (record.keepEvery() > 1) {
        csv += "# long watch: 1 in " + std::to_string(record.keepEvery()) + " readings kept (" +
               std::to_string(record.readings().size()) + " of " +
               std::to_string(record.receivedCount()) + ")\n";
    }
    for (const WatchRecord::PassEnd& end : record.passEnds()) {
        csv +=
            "# pass end: " + localIsoTime(record.start() + std::chrono::microseconds(end.micros)) +
            ", peak " + std::to_string(end.peak) + "\n";
    }
    csv += "time,value\n";
    for (const WatchRecord::Reading& reading : record.readings()) {
        csv += localIsoTime(record.start() + std::chrono::microseconds(reading.micros));
        csv += ',';
        csv += std::to_string(reading.value);
        csv += '\n';
    }
    // Last, after the readings it cut short.
    if (const auto& cut = record.interruption()) {
        csv += "# interrupted: " + oneLine(cut->reason) + ", " +
               localIsoTime(record.start() + std::chrono::microseconds(cut->micros)) + "\n";
    }
    return csv;
}

}  // namespace vornix
