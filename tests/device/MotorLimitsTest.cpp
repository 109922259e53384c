// The end-of-line motor test's limits: what a limits file or a profile's "motor-test" object
// may hold (and the message for what it may not), and the judge that names the first pass,
// sample and bound a test broke.
#include <gtest/gtest.h>

#include "common/TestSupport.h"
#include "device/MotorLimits.h"
#include "device/SettingsFile.h"

namespace vornix {
namespace {

// The members every valid limits file here starts with, kept without the outer braces so that
// limitsFile can put more members after them.
const std::string kHead = R"("format": "vornix-motor-limits", "version": 1)";

// Takes the raw members without a leading comma. The comma goes in only when parts is not empty,
// because JSON allows none before the closing brace, so limitsFile("") gives a complete file with
// no limits.
std::string limitsFile(const std::string& parts) {
    return "{" + kHead + (parts.empty() ? "" : ", " + parts) + "}";
}

// A bound that is left out parses to nullopt, not to 0: "pass-end" with only a "max" of 140
// becomes {nullopt, 140}.
TEST(MotorLimits, ReadsEveryPartAndBoundAndLeavesTheRestOpen) {
    const auto parsed = parseMotorLimits(limitsFile(
        R"("current": {"min": 300, "max": 400}, "pass-end": {"max": 140}, "samples-per-pass": {"min": 3})"));
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    const auto& limits = parsed.value();
    EXPECT_EQ(limits.current, (LimitRange{300, 400}));
    EXPECT_EQ(limits.passEnd, (LimitRange{std::nullopt, 140}));
    EXPECT_EQ(limits.samplesPerPass, (LimitRange{3, std::nullopt}));

    // The format and version alone are enough, and the result equals a default-built MotorLimits.
    const auto empty = parseMotorLimits(limitsFile(""));
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty.value(), MotorLimits{});
}

TEST(MotorLimits, RefusesAMalformedFileNamingWhatIsWrong) {
    // Each message is only a fragment to be found in the parser's text. A repeated key is refused
    // even when each value would be valid alone, as with "max" 10 and then 1000, so neither one
    // silently wins.
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"", "not a JSON file"},
        {"[1]", "not a JSON object"},
        {R"({"version": 1})", "\"format\""},
        {R"({"format": "vornix-settings", "version": 1})", "\"format\""},
        {R"({"format": "vornix-motor-limits", "version": 2})", "version"},
        {limitsFile(R"("curent": {"max": 1})"), "unknown key \"curent\""},
        {limitsFile(R"("current": {"maximum": 1})"), "unknown key \"maximum\""},
        {limitsFile(R"("current": 400)"), "\"current\" is not an object"},
        {limitsFile(R"("current": {"max": -1})"), "\"max\" in \"current\" is not a whole number"},
        {limitsFile(R"("current": {"max": 1.5})"), "\"max\" in \"current\""},
        {limitsFile(R"("current": {"max": "400"})"), "\"max\" in \"current\""},
        {limitsFile(R"("pass-end": {"min": 5, "max": 4})"), "\"min\" is above \"max\""},
        {limitsFile("") + " {}", "syntax error"},
        {limitsFile(R"("current": {"max": 10}, "current": {"max": 1000})"),
         "\"current\" is given twice"},
        {limitsFile(R"("pass-end": {"min": 5, "min": 0})"), "\"min\" is given twice"},
    };
    for (const auto& c : cases) {
        const auto parsed = parseMotorLimits(c.text);
        // Leaves the whole test at the first text that is wrongly accepted, so the rows after it
        // do not run.
        ASSERT_FALSE(parsed.ok()) << c.text;
        EXPECT_NE(parsed.message().find(c.message), std::string::npos)
            << c.text << " gave: " << parsed.message();
    }
}

// The second path is the temporary folder itself, and its message must match in full, while the
// first needs only a fragment.
TEST(MotorLimits, AFileThatCannotBeReadSaysSo) {
    const test::TempDir dir;
    EXPECT_NE(readMotorLimitsFile(dir.path() / "none.json").message().find("cannot open"),
              std::string::npos);
    EXPECT_EQ(readMotorLimitsFile(dir.path()).message(), "is a folder");
}

// Keeps every limit the judge test sets: currents of 310 to 390 within 300 to 400, ends of 120 and
// 130 within 100 to 140, and three samples in each pass.
MotorTestSamples twoPasses() { return {{{310, 350, 390}, 120}, {{320, 360, 380}, 130}}; }

TEST(MotorLimits, JudgeNamesThePassTheSampleAndTheBoundFirstBroken) {
    MotorLimits limits;
    limits.current = {300, 400};
    limits.passEnd = {100, 140};
    limits.samplesPerPass = {3, std::nullopt};
    EXPECT_EQ(judgeMotorTest(twoPasses(), limits), std::nullopt);

    // Passes and samples are counted from 1 in the verdict: 420 at index 1 of the first pass is
    // "pass 1 sample 2". The row with only 310 and 350 has good currents, so just its sample
    // count, 2 against 3, is reported.
    const struct {
        MotorTestSamples samples;
        std::string verdict;
    } cases[] = {
        {{{{310, 420, 390}, 120}, {{320, 360, 380}, 130}},
         "pass 1 sample 2: current 420 is above the maximum 400"},
        {{{{310, 350, 390}, 120}, {{320, 360, 299}, 130}},
         "pass 2 sample 3: current 299 is below the minimum 300"},
        {{{{310, 350}, 120}, {{320, 360, 380}, 130}}, "pass 1: 2 samples is below the minimum 3"},
        {{{{310, 350, 390}, 120}, {{320, 360, 380}, 141}},
         "pass 2 end: pass end 141 is above the maximum 140"},
        // The first break in the order of the test wins, not the worst.
        {{{{310, 350, 390}, 99}, {{999}, 130}}, "pass 1 end: pass end 99 is below the minimum 100"},
    };
    for (const auto& c : cases) EXPECT_EQ(judgeMotorTest(c.samples, limits), c.verdict);
    // A bound at the edge is kept.
    EXPECT_EQ(judgeMotorTest({{{300, 400}, 100}}, MotorLimits{{300, 400}, {100, 140}, {}}),
              std::nullopt);
}

// The second endPass directly after the first still records a pass, with no currents and the end
// 4. The last current opens a third pass that is never ended, hence three entries but only two
// passes ended.
TEST(MotorLimits, RecorderStartsANewPassAfterEachEnd) {
    MotorTestRecorder recorder;
    recorder.addCurrent(1);
    recorder.addCurrent(2);
    recorder.endPass(3);
    recorder.endPass(4);  // a pass without samples
    recorder.addCurrent(5);
    EXPECT_EQ(recorder.passesEnded(), 2);
    // Must stop the test on a wrong size, since the lines below index up to element 2.
    ASSERT_EQ(recorder.samples().size(), 3u);
    EXPECT_EQ(recorder.samples()[0].currents, (std::vector<std::uint16_t>{1, 2}));
    EXPECT_EQ(recorder.samples()[1].currents.size(), 0u);
    EXPECT_EQ(recorder.samples()[1].end, 4);
    EXPECT_EQ(recorder.samples()[2].end, std::nullopt);
}

// Leaves the outer object open: whoever uses it must add the closing brace, either alone or at the
// end of a tail that starts with a comma.
const std::string kProfileHead =
    R"({"format":"vornix-settings","version":1,"settings":{"pos-rotation":1,"neg-rotation":2,)"
    R"("cycle-timeout":3,"motor-speed":4,"current-limit":5,"ir-detection":6})";

TEST(MotorLimits, AProfileMayCarryTheLimitsUnderMotorTest) {
    const auto plain = parseSettingsFile(kProfileHead + "}");
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain.value().motorTest, std::nullopt);

    const auto withTest =
        parseSettingsFile(kProfileHead + R"(,"motor-test":{"current":{"max":400}}})");
    ASSERT_TRUE(withTest.ok()) << withTest.message();
    const auto& content = withTest.value();
    // Stops the test when the limits are absent, because the next check dereferences the optional.
    ASSERT_TRUE(content.motorTest);
    EXPECT_EQ(content.motorTest->current, (LimitRange{std::nullopt, 400}));
    // Written out, the limits come back the same.
    const auto again = parseSettingsFile(formatSettingsFile(content));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value().motorTest, content.motorTest);

    const std::pair<const char*, const char*> bad[] = {
        {R"(,"motor-test":{"current":{"max":-4}}})", "\"max\" is not a whole number"},
        {R"(,"motor-test":{"volts":{}}})", "\"motor-test\": unknown key \"volts\""},
        {R"(,"motor-test":7})", "\"motor-test\": not a JSON object"},
    };
    for (const auto& [tail, message] : bad) {
        const auto parsed = parseSettingsFile(kProfileHead + tail);
        ASSERT_FALSE(parsed.ok()) << tail;
        EXPECT_NE(parsed.message().find(message), std::string::npos) << parsed.message();
    }
}

}  // namespace
}  // namespace vornix
