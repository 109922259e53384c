// The timing value: scaled for the tests, and the scale a program takes from its environment
// (a bad value leaves the device's own timing).
#include <gtest/gtest.h>

#include <cstdlib>

#include "link/ProcessTiming.h"

namespace vornix {
namespace {

using std::chrono::milliseconds;

TEST(Timing, TheDevicesOwnByDefaultAndScaledPeriodByPeriodAtLeastOneMillisecondEach) {
    const Timing own;
    EXPECT_EQ(own.replyTimeout, milliseconds(1000));
    EXPECT_EQ(own.scanPause, milliseconds(1000));
    EXPECT_EQ(own.keepAlivePeriod, milliseconds(3000));
    EXPECT_EQ(own.sensorPollPeriod, milliseconds(1000));
    EXPECT_EQ(own.motorTestSilenceCheck, milliseconds(3000));
    EXPECT_EQ(own.motorTestSilenceLimit, milliseconds(15000));
    EXPECT_EQ(own.returnRetry, milliseconds(1000));

    // Gives a new value and leaves the original as it was. Each period is multiplied on its own:
    // 3000 ms becomes 750 and 15000 becomes 3750.
    const Timing quarter = own.scaled(0.25);
    EXPECT_EQ(quarter.replyTimeout, milliseconds(250));
    EXPECT_EQ(quarter.scanPause, milliseconds(250));
    EXPECT_EQ(quarter.keepAlivePeriod, milliseconds(750));
    EXPECT_EQ(quarter.sensorPollPeriod, milliseconds(250));
    EXPECT_EQ(quarter.motorTestSilenceCheck, milliseconds(750));
    EXPECT_EQ(quarter.motorTestSilenceLimit, milliseconds(3750));
    EXPECT_EQ(quarter.returnRetry, milliseconds(250));
    // 1000 ms times 1e-9 is far below one millisecond and would be cut to zero, so the lower bound
    // of 1 ms takes over.
    EXPECT_EQ(Timing{}.scaled(1e-9).replyTimeout, milliseconds(1)) << "never a zero wait";
}

TEST(Timing, TheTestScaleIsOneNumberAboveZeroAndAtMostFour) {
    // The whole text must be the number: a trailing "x" or a leading space refuses it, as do "nan"
    // and "inf", which C's own number parsing would accept. The upper bound belongs to the range,
    // so "4" passes and "4.5" doesn't.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"0.25", 0.25},
        {"1", 1.0},
        {"1e-1", 0.1},
        {"0", std::nullopt},
        {"-0.5", std::nullopt},
        {"1.5", 1.5},
        {"4", 4.0},
        {"4.5", std::nullopt},
        {"", std::nullopt},
        {"0.5x", std::nullopt},
        {" 0.5", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"fast", std::nullopt},
    };
    for (const auto& [text, factor] : cases) EXPECT_EQ(parseTimeScale(text), factor) << text;
}

TEST(Timing, AProgramTakesTheScaleFromItsEnvironmentAndIgnoresABadOne) {
    // "5" is a number but above the range. It is dropped, not lowered to 4, so the reply time-out
    // stays at 1000 ms instead of 4000.
    const struct {
        const char* value;  // nullptr: unset
        milliseconds replyTimeout;
    } cases[] = {{nullptr, milliseconds(1000)},
                 {"0.5", milliseconds(500)},
                 {"zero", milliseconds(1000)},
                 {"2", milliseconds(2000)},
                 {"5", milliseconds(1000)}};
    for (const auto& c : cases) {
        if (c.value)
            ::setenv(TEST_TIME_SCALE_VARIABLE, c.value, 1);
        else
            ::unsetenv(TEST_TIME_SCALE_VARIABLE);
        // The environment must be read anew on this call: a scale kept from an earlier case would
        // give the wrong period here, as the cases share one process.
        EXPECT_EQ(processTiming().replyTimeout, c.replyTimeout) << (c.value ? c.value : "unset");
    }
    ::unsetenv(TEST_TIME_SCALE_VARIABLE);
}

}  // namespace
}  // namespace vornix
