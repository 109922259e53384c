// The timing a program gives its device manager: the device's own, unless the tests run the
// program at another pace. VORNIX_TEST_TIME_SCALE, set in the environment by the tests only, is
// the factor: a number above 0 and at most 4 ("0.25": a quarter of every wait); any other value
// is ignored.
#pragma once

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

#include "link/Timing.h"
#include "support/ProcessEnvironment.h"

namespace vornix {

inline constexpr const char* TEST_TIME_SCALE_VARIABLE = "VORNIX_TEST_TIME_SCALE";
inline constexpr double MAX_TIME_SCALE = 4;

// The factor a text names, when it is all one number in (0, 4].
inline std::optional<double> parseTimeScale(std::string_view text) {
    double factor = 0;
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, factor);
    if (error != std::errc{} || last != end || !std::isfinite(factor) || factor <= 0 ||
        factor > MAX_TIME_SCALE)
        return std::nullopt;
    return factor;
}

// Read when a program makes its device manager; nothing in the programs changes it.
inline Timing processTiming() {
    const auto text = environmentValue(TEST_TIME_SCALE_VARIABLE);
    const auto factor = text ? parseTimeScale(*text) : std::nullopt;
    return factor ? Timing{}.scaled(*factor) : Timing{};
}

}  // namespace vornix
