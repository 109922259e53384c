// watch's output: each reading as a plain number, a JSON object or a CSV row (after one header
// line), with the time it was taken. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "cli/ExtraOptions.h"

namespace vornix::cli {

class ReadingPrinter {
public:
    ReadingPrinter(ReadingFormat format, std::string sensor);
    void print(std::int64_t value);

private:
    ReadingFormat m_format;
    std::string m_sensor;
    bool m_headerDone = false;
};

}  // namespace vornix::cli
