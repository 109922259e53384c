// The limits an end-of-line motor test is judged against, and the judge. A limits file is one
// JSON object {"format": "vornix-motor-limits", "version": 1, "current": {"min", "max"},
// "pass-end": {"min", "max"}, "samples-per-pass": {"min", "max"}}, every part and every bound
// optional; a profile (settings file) may carry the same object under "motor-test". Reading is
// strict: unknown keys, bounds that are not whole numbers, a minimum above its maximum are
// refused with a message that names them. No Qt; pure values, safe on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Result.h"

namespace vornix {

inline constexpr const char* MOTOR_LIMITS_FORMAT = "vornix-motor-limits";
inline constexpr int MOTOR_LIMITS_VERSION = 1;

struct LimitRange {
    std::optional<std::uint64_t> min;
    std::optional<std::uint64_t> max;
    bool operator==(const LimitRange&) const = default;
};

struct MotorLimits {
    LimitRange current;         // every current sample of every pass
    LimitRange passEnd;         // the value that ends each pass
    LimitRange samplesPerPass;  // how many current samples each pass had
    bool operator==(const MotorLimits&) const = default;
};

// The samples of one motor test as they came: per pass its current samples and its end value.
struct MotorTestPass {
    std::vector<std::uint16_t> currents;
    std::optional<std::uint16_t> end;  // absent while the pass runs
};
using MotorTestSamples = std::vector<MotorTestPass>;

// Collects the readings of a test in order (a current sample, a pass's end).
class MotorTestRecorder {
public:
    void addCurrent(std::uint16_t value);
    void endPass(std::uint16_t value);
    const MotorTestSamples& samples() const { return m_samples; }
    // Passes ended so far.
    int passesEnded() const;

private:
    MotorTestSamples m_samples;
};

// The first limit the samples break, as "pass 1 sample 4: current 420 is above the maximum
// 400"; absent when they keep every limit. Passes are numbered from 1, samples within a pass too.
std::optional<std::string> judgeMotorTest(const MotorTestSamples& samples,
                                          const MotorLimits& limits);

// Parses the text of a limits file (format and version required).
Result<MotorLimits> parseMotorLimits(std::string_view text);
// Reads (at most 64 KiB) and parses a limits file.
Result<MotorLimits> readMotorLimitsFile(const std::filesystem::path& path);

}  // namespace vornix
