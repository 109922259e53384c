// The check of a setting typed by the user on the command line (NAME=VALUE, the value a plain
// decimal integer 0..65535). The names themselves are the core's setting table. Pure functions;
// no device access.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "device/SettingTable.h"
#include "support/Result.h"

namespace vornix::cli {

// A decimal integer 0..65535 written with digits only (no sign, no blanks).
std::optional<std::uint16_t> parseSettingValue(std::string_view text);

struct SettingAssignment {
    const SettingInfo* setting;
    std::uint16_t value;
};

// "NAME=VALUE"; on failure the message that explains it.
Result<SettingAssignment> parseAssignment(std::string_view argument);

}  // namespace vornix::cli
