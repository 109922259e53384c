// What the window shows for device values and what it takes from its fields: pure functions.
#include "ui/DisplayFormat.h"
#include "ui/Hyperlink.h"
#include "ui/RangeValidator.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vornix {
namespace {

TEST(DisplayFormat, BatteryLabelIsRawOver111InVoltsWithOneDecimal) {
    const struct { std::int32_t raw; const char* shown; } cases[] = {
        {1332, "12.0 V"}, {1337, "12.0 V"}, {1338, "12.1 V"}, {55, "0.5 V"}, {0, "0.0 V"}, {65535, "590.4 V"},
    };
    for (const auto& c : cases) EXPECT_EQ(batteryLevelText(c.raw).toStdString(), c.shown) << c.raw;
}

TEST(DisplayFormat, RevisionAndReadings) {
    EXPECT_EQ(revisionText("1.2").toStdString(), "Rev. 1.2");
    EXPECT_EQ(revisionText("").toStdString(), "Rev. ");
    EXPECT_EQ(readingText(0).toStdString(), "0");
    EXPECT_EQ(readingText(65535).toStdString(), "65535");
}

TEST(DisplayFormat, CycleTimeoutSplitsIntoHoursAndMinutes) {
    const struct { std::uint16_t minutes; WaitTime shown; } cases[] = {
        {135, {2, 15}}, {59, {0, 59}}, {60, {1, 0}}, {0, {0, 0}}, {65535, {1092, 15}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitCycleTimeout(c.minutes), c.shown) << c.minutes;
}

TEST(DisplayFormat, FieldNumberIsTheLeadingIntegerInItsLow16Bits) {
    const struct { const char* text; std::uint16_t saved; } cases[] = {
        {"12abc", 12}, {"abc", 0}, {"", 0}, {"-1", 65535}, {"70000", 4464}, {"  42", 42}, {"+7", 7}, {"65535", 65535},
    };
    for (const auto& c : cases) EXPECT_EQ(fieldNumberOf(c.text), c.saved) << '"' << c.text << '"';
}

TEST(DisplayFormat, WaitTimeSavedIsHoursTimes60PlusMinutesInLow16Bits) {
    const struct { const char* hours; const char* minutes; std::uint16_t saved; } cases[] = {
        {"2", "15", 135}, {"1", "75", 135}, {"1200", "0", 6464}, {"", "", 0}, {"1092", "15", 65535}, {"0", "59", 59},
    };
    for (const auto& c : cases) EXPECT_EQ(waitTimeMinutes(c.hours, c.minutes), c.saved) << c.hours << " h " << c.minutes;
}

TEST(Hyperlink, WholeTextBecomesOneBlueUnderlinedLink) {
    const QString link = hyperlinkFromString("Vornix <Tool> & co", QUrl("http://www.vornix.example/a?b=1&c=2"));
    EXPECT_TRUE(link.startsWith("<a href=\"http://www.vornix.example/a?b=1&amp;c=2\"")) << link.toStdString();
    EXPECT_TRUE(link.contains("color: blue")) << link.toStdString();
    EXPECT_TRUE(link.contains("text-decoration: underline")) << link.toStdString();
    EXPECT_TRUE(link.contains(">Vornix &lt;Tool&gt; &amp; co</a>")) << link.toStdString();
    EXPECT_TRUE(hyperlinkFromString("", QUrl("http://www.vornix.example/")).isEmpty());
}

TEST(RangeValidator, TakesOnlyDigitsUpToItsMaximum) {
    const struct { int maximum; const char* text; QValidator::State state; } cases[] = {
        {65535, "", QValidator::Acceptable}, {65535, "0", QValidator::Acceptable},
        {65535, "65535", QValidator::Acceptable}, {65535, "65536", QValidator::Invalid},
        {65535, "70000", QValidator::Invalid}, {65535, "-1", QValidator::Invalid},
        {65535, "+1", QValidator::Invalid}, {65535, "12a", QValidator::Invalid},
        {65535, " 1", QValidator::Invalid}, {59, "59", QValidator::Acceptable},
        {59, "60", QValidator::Invalid}, {59, "007", QValidator::Acceptable},
        {1092, "1092", QValidator::Acceptable}, {1092, "1093", QValidator::Invalid},
        {65535, "99999999999999999999", QValidator::Invalid},
    };
    for (const auto& c : cases) {
        RangeValidator validator(c.maximum, nullptr);
        QString text = QString::fromLatin1(c.text);
        int pos = 0;
        EXPECT_EQ(validator.validate(text, pos), c.state) << c.maximum << " \"" << c.text << '"';
    }
}

}  // namespace
}  // namespace vornix
