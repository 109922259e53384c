// What the window shows for device values and what it takes from its fields: pure functions.
#include <gtest/gtest.h>

#include <cstdint>

#include "ui/DisplayFormat.h"
#include "ui/Hyperlink.h"
#include "ui/PaletteColours.h"
#include "ui/RangeValidator.h"
#include "ui/ScanReportText.h"
#include "ui/SettingsUpdate.h"

namespace vornix {
namespace {

// The label is raw divided by 111, rounded to the nearest tenth and not cut off. 1337 / 111 is
// 12.045 and shows 12.0, while 1338 / 111 is 12.054 and shows 12.1; these neighbours pin the
// rounding step. 55 / 111 is 0.495, which truncation would show as 0.4.
TEST(DisplayFormat, BatteryLabelIsRawOver111InVoltsWithOneDecimal) {
    const struct {
        std::int32_t raw;
        const char* shown;
    } cases[] = {
        {1332, "12.0 V"}, {1337, "12.0 V"}, {1338, "12.1 V"},
        {55, "0.5 V"},    {0, "0.0 V"},     {65535, "590.4 V"},
    };
    for (const auto& c : cases) EXPECT_EQ(batteryLevelText(c.raw).toStdString(), c.shown) << c.raw;
}

// An empty revision still gets its prefix, trailing space included, and a reading is printed as
// bare digits, with no unit or thousands separator.
TEST(DisplayFormat, RevisionAndReadings) {
    EXPECT_EQ(revisionText("1.2").toStdString(), "Rev. 1.2");
    EXPECT_EQ(revisionText("").toStdString(), "Rev. ");
    EXPECT_EQ(readingText(0).toStdString(), "0");
    EXPECT_EQ(readingText(65535).toStdString(), "65535");
}

// Whole hours are minutes / 60 and the rest is the remainder. The largest 16-bit value gives 1092
// * 60 = 65520 with 15 left over, which is where the 1092 h 15 min limit comes from.
TEST(DisplayFormat, CycleTimeoutSplitsIntoHoursAndMinutes) {
    const struct {
        std::uint16_t minutes;
        WaitTime shown;
    } cases[] = {
        {135, {2, 15}}, {59, {0, 59}}, {60, {1, 0}}, {0, {0, 0}}, {65535, {1092, 15}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitCycleTimeout(c.minutes), c.shown) << c.minutes;
}

// Parsing skips leading blanks, takes an optional sign and stops at the first character that is no
// digit; text without a leading number gives 0. A value outside 16 bits wraps instead of being
// clamped or refused: 70000 - 65536 = 4464, and -1 becomes 65535.
TEST(DisplayFormat, FieldNumberIsTheLeadingIntegerInItsLow16Bits) {
    const struct {
        const char* text;
        std::uint16_t saved;
    } cases[] = {
        {"12abc", 12},   {"abc", 0},   {"", 0},   {"-1", 65535},
        {"70000", 4464}, {"  42", 42}, {"+7", 7}, {"65535", 65535},
    };
    for (const auto& c : cases) EXPECT_EQ(fieldNumberOf(c.text), c.saved) << '"' << c.text << '"';
}

// Minutes above 59 are simply added, so 1 h 75 min is 60 + 75 = 135, the same as 2 h 15 min.
// Totals wrap as well: 1200 * 60 = 72000, less 65536, is 6464. 1092 h 15 min is the last total
// that does not wrap, and empty fields count as 0.
TEST(DisplayFormat, WaitTimeSavedIsHoursTimes60PlusMinutesInLow16Bits) {
    const struct {
        const char* hours;
        const char* minutes;
        std::uint16_t saved;
    } cases[] = {
        {"2", "15", 135}, {"1", "75", 135},      {"1200", "0", 6464},
        {"", "", 0},      {"1092", "15", 65535}, {"0", "59", 59},
    };
    for (const auto& c : cases)
        EXPECT_EQ(waitTimeMinutes(c.hours, c.minutes), c.saved) << c.hours << " h " << c.minutes;
}

TEST(Hyperlink, WholeTextBecomesOneUnderlinedLinkInTheColourGiven) {
    const QString link =
        hyperlinkFromString("Vornix <Tool> & co", QUrl("http://www.vornix.example/a?b=1&c=2"),
                            QColor(0x12, 0x34, 0x56));
    // Inside the href attribute the query's ampersand has to be written as an entity; the address
    // itself stays the same once the markup is parsed.
    EXPECT_TRUE(link.startsWith("<a href=\"http://www.vornix.example/a?b=1&amp;c=2\""))
        << link.toStdString();
    EXPECT_TRUE(link.contains("color: #123456;")) << link.toStdString();
    EXPECT_TRUE(link.contains("text-decoration: underline")) << link.toStdString();
    // The caption is escaped too, otherwise rich text would take <Tool> for a tag and not show it.
    EXPECT_TRUE(link.contains(">Vornix &lt;Tool&gt; &amp; co</a>")) << link.toStdString();
    // Empty text gives an empty string even with a valid address, not an anchor with nothing to
    // click.
    EXPECT_TRUE(hyperlinkFromString("", QUrl("http://www.vornix.example/")).isEmpty());
}

// A wanted colour is kept where it reads well and moved along its lightness where it does not,
// on light and dark backgrounds alike.
TEST(PaletteColours, AColourIsMadeReadableOnItsBackground) {
    const struct {
        QColor wanted;
        QColor background;
        // The least contrast the returned colour must reach, and below it whether the wanted
        // colour must come back unchanged.
        double ratio;
        bool kept;
    } cases[] = {
        {QColor(0x8a, 0x4b, 0x00), QColor(0xef, 0xef, 0xef), TEXT_CONTRAST, true},
        {QColor(0x8a, 0x4b, 0x00), QColor(0x22, 0x20, 0x20), TEXT_CONTRAST, false},
        {QColor(0x00, 0x00, 0xff), QColor(0x22, 0x20, 0x20), TEXT_CONTRAST, false},
        {QColor(0x09, 0x86, 0xd3), QColor(0x22, 0x20, 0x20), TEXT_CONTRAST, false},
        {QColor(0x30, 0x8c, 0xc6), QColor(0xff, 0xff, 0xff), TEXT_CONTRAST, false},
        {QColor(0xc0, 0x39, 0x2b), QColor(0x3d, 0x3d, 0x3d), GRAPHICS_CONTRAST, false},
        {QColor(0x80, 0x80, 0x80), QColor(0x80, 0x80, 0x80), TEXT_CONTRAST, false},
    };
    // Each row checks two things: the result reaches its ratio, and it equals the wanted colour
    // exactly when kept is true. The second check catches a colour that is altered without need.
    // The grey on the same grey starts at a contrast of 1, so it must move.
    for (const auto& c : cases) {
        const QColor shown = readableOn(c.wanted, c.background, c.ratio);
        const std::string what = (c.wanted.name() + " on " + c.background.name()).toStdString();
        EXPECT_GE(contrastRatio(shown, c.background), c.ratio) << what;
        EXPECT_EQ(shown == c.wanted, c.kept) << what << " gave " << shown.name().toStdString();
    }
    // The two ends of the scale: 21 for black against white and 1 for a colour against itself. The
    // darker colour comes first here and the result is still 21, not its inverse.
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
}

// No row expects Intermediate: text is either acceptable or refused. Empty text is acceptable, so
// a field can be cleared. The value counts and not the length, so 007 passes under a maximum of
// 59, and a 20-digit number too large for an int must be refused, not wrapped into range.
TEST(RangeValidator, TakesOnlyDigitsUpToItsMaximum) {
    const struct {
        int maximum;
        const char* text;
        QValidator::State state;
    } cases[] = {
        {65535, "", QValidator::Acceptable},
        {65535, "0", QValidator::Acceptable},
        {65535, "65535", QValidator::Acceptable},
        {65535, "65536", QValidator::Invalid},
        {65535, "70000", QValidator::Invalid},
        {65535, "-1", QValidator::Invalid},
        {65535, "+1", QValidator::Invalid},
        {65535, "12a", QValidator::Invalid},
        {65535, " 1", QValidator::Invalid},
        {59, "59", QValidator::Acceptable},
        {59, "60", QValidator::Invalid},
        {59, "007", QValidator::Acceptable},
        {1092, "1092", QValidator::Acceptable},
        {1092, "1093", QValidator::Invalid},
        {65535, "99999999999999999999", QValidator::Invalid},
    };
    for (const auto& c : cases) {
        RangeValidator validator(c.maximum, nullptr);
        // validate() takes its text and position by non-const reference, so both need to be named
        // variables.
        QString text = QString::fromLatin1(c.text);
        int pos = 0;
        EXPECT_EQ(validator.validate(text, pos), c.state) << c.maximum << " \"" << c.text << '"';
    }
}

// Results are grouped by outcome in a fixed order, saved, not confirmed, not sent, whatever order
// they come in; the second row lists the unconfirmed speed first, yet the line opens with the
// saved limit. Groups without entries are left out, and the line has no closing full stop.
TEST(UpdateResult, NamesWhatWasSavedNotConfirmedAndNotSent) {
    using O = SaveOutcome;
    // The values matter only for unconfirmed writes, which are shown with what was sent. The wait
    // time is shown split, 135 as 2 h 15 min.
    const SettingWrite speed{SettingId::MotorSpeed, 150}, limit{SettingId::CurrentLimit, 300},
        ir{SettingId::IrDetection, 55}, wait{SettingId::CycleTimeout, 135};
    const struct {
        std::vector<SaveResult> results;
        const char* line;
    } cases[] = {
        {{{speed, O::Saved}, {limit, O::Saved}}, "Saved: motor speed, motor current limit"},
        {{{speed, O::NotConfirmed}, {limit, O::Saved}},
         "Saved: motor current limit. Not confirmed by the device: motor speed (sent 150)"},
        {{{wait, O::NotConfirmed}}, "Not confirmed by the device: wait time (sent 2 h 15 min)"},
        {{{speed, O::Saved}, {limit, O::NotConfirmed}, {ir, O::NotSent}},
         "Saved: motor speed. Not confirmed by the device: motor current limit (sent 300). "
         "Not sent, the device was lost: IR detection threshold"},
        {{{speed, O::NotSent}, {ir, O::NotSent}},
         "Not sent, the device was lost: motor speed, IR detection threshold"},
    };
    for (const auto& c : cases) EXPECT_EQ(updateResultText(c.results).toStdString(), c.line);
}

TEST(ScanReportText, EachPortWithWhatWasFoundAndTheFix) {
    // Drops the headline, everything before the first line break, so that the checks below compare
    // only the port's own line.
    const auto one = [](ScanCandidate c) {
        return scanReportText(ScanReport{std::move(c)}).section('\n', 1).toStdString();
    };
    EXPECT_EQ(scanReportText({}).toStdString(),
              "Could not find device. Please try again.\n"
              "No port of a device was found: plug the device in and switch it on.");
    const auto candidate = [](const char* path, ScanOutcome outcome) {
        ScanCandidate c;
        c.path = path;
        c.outcome = outcome;
        return c;
    };
    ScanCandidate busy = candidate("/dev/ttyUSB0", ScanOutcome::Busy);
    busy.holderPid = 4242;
    busy.holderCommand = "minicom";
    EXPECT_EQ(one(busy),
              "/dev/ttyUSB0 busy (held by PID 4242 minicom): close that program, then press Open.");
    // Without a PID the general wording is used, although holderCommand still says minicom: the
    // PID decides which text appears.
    busy.holderPid.reset();
    EXPECT_EQ(one(busy), "/dev/ttyUSB0 busy: another program holds it; close it, then press Open.");
    ScanCandidate denied = candidate("/dev/ttyACM0", ScanOutcome::PermissionDenied);
    denied.group = "dialout";
    EXPECT_EQ(
        one(denied),
        "/dev/ttyACM0 permission denied (group dialout; you are not in it): add yourself to the "
        "group dialout (sudo adduser $USER dialout), then log in again; or install the udev rule "
        "(see Help > Guide).");
    // Membership changes the remedy: a user already in the group only needs a new login, so the
    // adduser and udev advice must disappear.
    denied.userInGroup = true;
    EXPECT_EQ(
        one(denied),
        "/dev/ttyACM0 permission denied (group dialout; you joined it after logging in: log in "
        "again): log out and in again, then press Open.");
    EXPECT_EQ(one(candidate("/tmp/p/cu.Vornix-x", ScanOutcome::Silent)),
              "/tmp/p/cu.Vornix-x silent: no answer; switch the device on (a port of another "
              "device answers nothing).");
    EXPECT_EQ(
        one(candidate("/tmp/p/cu.Vornix-y", ScanOutcome::Vanished)),
        "/tmp/p/cu.Vornix-y vanished: it went away while it was tried; plug the device in again.");
    // Every port of the pass gets its line.
    EXPECT_EQ(scanReportText({busy, denied}).count('\n'), 2);
}

}  // namespace
}  // namespace vornix
