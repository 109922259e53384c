// The times a listing filters by: what --since accepts, in which zone, and what it refuses.
#include <gtest/gtest.h>

#include <cstdlib>

#include "records/RecordTime.h"

namespace vornix {
namespace {

TEST(RecordTime, ReadsDatesAndTimesInTheirZone) {
    // 2026-12-18T08:12:03.118Z
    constexpr std::int64_t instant = 1797581523118;
    EXPECT_EQ(parseRecordTime("2026-12-18T08:12:03.118Z"), instant);
    EXPECT_EQ(parseRecordTime("2026-12-18T09:12:03.118+01:00"), instant);
    EXPECT_EQ(parseRecordTime("2026-12-18T03:12:03.118-0500"), instant);
    EXPECT_EQ(parseRecordTime("2026-12-18 08:12:03Z"), instant - 118);
    EXPECT_EQ(parseRecordTime("2026-12-18T08:12Z"), instant - 3118);
    EXPECT_EQ(parseRecordTime("2026-12-18Z"), instant - (8 * 3600 + 12 * 60 + 3) * 1000 - 118);

    // Without an offset: the local zone's (here set to one an hour east, without summer time).
    const char* before = std::getenv("TZ");
    const std::string saved = before ? before : "";
    ::setenv("TZ", "UTC-1", 1);
    ::tzset();
    EXPECT_EQ(parseRecordTime("2026-12-18T09:12:03.118"), instant);
    if (before) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

TEST(RecordTime, RefusesWhatIsNoDate) {
    for (const char* text :
         {"", "yesterday", "2026-12", "2026-13-01", "2026-02-30", "2026-12-18T9:00",
          "2026-12-18T09:00+1", "2026-12-18T09:00 ", "2026-12-18T25:00"}) {
        EXPECT_EQ(parseRecordTime(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace vornix
