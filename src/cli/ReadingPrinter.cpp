#include "cli/ReadingPrinter.h"

#include <chrono>

#include "cli/JsonOutput.h"
#include "cli/Output.h"

namespace vornix::cli {

ReadingPrinter::ReadingPrinter(ReadingFormat format, std::string sensor)
    : m_format(format), m_sensor(std::move(sensor)) {}

void ReadingPrinter::print(std::int64_t value) {
    const auto now = std::chrono::system_clock::now();
    switch (m_format) {
        case ReadingFormat::Text:
            printLine(std::to_string(value));
            return;
        case ReadingFormat::Json:
            printLine(readingJson(now, m_sensor, value));
            return;
        case ReadingFormat::Csv:
            // The header comes with the first reading, so a watch that finds no device prints
            // nothing.
            if (!m_headerDone) printLine(readingCsvHeader());
            m_headerDone = true;
            printLine(readingCsvRow(now, m_sensor, value));
            return;
    }
}

}  // namespace vornix::cli
