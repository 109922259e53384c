/*
 * Builds the CSV text of a watch in one string: comment lines first, then the column header, the
 * readings in their stored order and, if the watch was cut short, a closing comment. Times are
 * held as microseconds since the start and become local clock times line by line.
 */
#include "ui/ReadingsCsv.h"

#include "support/CsvText.h"
#include "support/IsoTime.h"

namespace vornix {

namespace {

// Device and port texts go into comment lines: a line feed in them must not start a data line.
std::string oneLine(const std::string& text) {
    std::string line = text;
    // The cast keeps UTF-8 intact: where char is signed, bytes from 0x80 up are negative, would
    // count as below 0x20 and be blanked.
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return line;
}

}  // namespace

std::string readingsCsv(const WatchRecord& record) {
    const WatchQuantity& quantity = record.quantity();
    std::string csv;
    // An estimate that saves regrowing: 64 bytes a line, with 8 lines allowed for the comments. A
    // longer text still grows as needed.
    csv.reserve(64 * (record.readings().size() + 8));
    csv +=
        "# quantity: " + oneLine(quantity.name) + " (" + oneLine(quantity.unitOrCounts()) + ")\n";
    csv += "# port: " + oneLine(record.port()) + "\n";
    csv += "# firmware revision: " + oneLine(record.revision()) + "\n";
    csv += "# started: " + isoLocalTime(record.start()) + "\n";
    // When every reading was kept the factor is 1 and this line is left out.
    if (record.keepEvery() > 1) {
        csv += "# long watch: 1 in " + std::to_string(record.keepEvery()) + " readings kept (" +
               std::to_string(record.readings().size()) + " of " +
               std::to_string(record.receivedCount()) + ")\n";
    }
    for (const WatchRecord::PassEnd& end : record.passEnds()) {
        csv +=
            "# pass end: " + isoLocalTime(record.start() + std::chrono::microseconds(end.micros)) +
            ", peak " + std::to_string(end.peak) + "\n";
    }
    csv += "time,value\n";
    for (const WatchRecord::Reading& reading : record.readings()) {
        csv += csvRow({isoLocalTime(record.start() + std::chrono::microseconds(reading.micros)),
                       std::to_string(reading.value)});
        csv += '\n';
    }
    // Last, after the readings it cut short.
    if (const auto& cut = record.interruption()) {
        csv += "# interrupted: " + oneLine(cut->reason) + ", " +
               isoLocalTime(record.start() + std::chrono::microseconds(cut->micros)) + "\n";
    }
    return csv;
}

}  // namespace vornix
