// The limits object in JSON form, for the files that carry it (a limits file, a profile's
// "motor-test" object) and for records that keep the samples. No Qt; pure functions.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "device/MotorLimits.h"

namespace vornix {

// The limits from an already parsed object. `formatRequired`: a limits file must name its
// format and version; inside a profile they may be left out (when given they are checked).
Result<MotorLimits> motorLimitsFromJson(const nlohmann::ordered_json& object, bool formatRequired);

// {"current": {...}, "pass-end": {...}, "samples-per-pass": {...}}: only the parts and bounds set.
nlohmann::ordered_json motorLimitsJson(const MotorLimits& limits);

// [{"currents": [N...], "end": N|null}, ...]
nlohmann::ordered_json motorSamplesJson(const MotorTestSamples& samples);

}  // namespace vornix
