// The settings file shared by the window and the command line: what is written reads back the
// same, and reading refuses every file that is not exactly a version-1 settings file, naming
// what is wrong, at once and without growing for an endless source.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "common/TestSupport.h"
#include "device/SettingsFile.h"
#include "support/IsoTime.h"

namespace vornix {
namespace {

// Checks formatSettingsFile, parseSettingsFile, readSettingsFile and isoUtcTime against fixed
// texts and real paths. After a round trip through writer and parser, the parser is fed texts from
// fileWith, which splices raw JSON into a fixed frame so that a case can differ from a good file
// in one spot. Refusals are judged by a fragment of the message, so rewording an error can fail a
// case here. The tests share only constant strings and depend on no order.
TEST(SettingsFile, WrittenFileReadsBackTheSame) {
    const SettingsFileContent original{"1.4.2", "2024-05-01T12:34:56Z",
                                       SettingsData(250, 40, 3, 2, 80, 65535)};
    const std::string text = formatSettingsFile(original);
    // A missing key makes find return npos, the largest value, so a key on the left must exist to
    // pass. One that stands only on the right, such as "revision", would slip through here; the
    // comparisons after parsing cover it.
    EXPECT_LT(text.find("\"format\""), text.find("\"version\""));
    EXPECT_LT(text.find("\"version\""), text.find("\"revision\""));
    EXPECT_LT(text.find("\"saved\""), text.find("\"settings\""));
    EXPECT_LT(text.find("\"pos-rotation\""), text.find("\"ir-detection\""));
    EXPECT_EQ(text.back(), '\n');
    const auto parsed = parseSettingsFile(text);
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    EXPECT_EQ(parsed.value().settings, original.settings);
    EXPECT_EQ(parsed.value().revision, "1.4.2");
    EXPECT_EQ(parsed.value().saved, "2024-05-01T12:34:56Z");
}

// 0xff cannot occur in UTF-8, and JSON forbids a raw ESC (0x1b) inside a string, so writing the
// revision unchanged would produce a file that cannot be read back. What it turns into is left
// open.
TEST(SettingsFile, ARevisionThatIsNotUtf8IsStillWritten) {
    const std::string text =
        formatSettingsFile({"1.2\xff\x1b[2J", "", SettingsData(1, 2, 3, 4, 5, 6)});
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    EXPECT_TRUE(parseSettingsFile(text).ok());
}

// Both arguments go in unchecked, so they can hold bad values or duplicates. A given head replaces
// the default whole: passing only a version drops the format key.
std::string fileWith(const std::string& settings,
                     const std::string& head = R"("format":"vornix-settings","version":1)") {
    return "{" + head + R"(,"revision":"1.0","saved":"2024-01-01T00:00:00Z","settings":{)" +
           settings + "}}";
}

const std::string kSix =
    R"("pos-rotation":1,"neg-rotation":2,"cycle-timeout":3,"motor-speed":4,"current-limit":5,"ir-detection":6)";
// Lacks pos-rotation, so that a case can put its own value for it in front, followed by a comma.
const std::string kFive =
    R"("neg-rotation":2,"cycle-timeout":3,"motor-speed":4,"current-limit":5,"ir-detection":6)";

TEST(SettingsFile, AcceptsTheSixNamesInAnyOrderWithoutRevision) {
    const auto parsed = parseSettingsFile(
        R"({"format":"vornix-settings","version":1,"settings":{"ir-detection":6,"current-limit":5,)"
        R"("motor-speed":4,"cycle-timeout":3,"neg-rotation":2,"pos-rotation":1}})"
        "\n\n");
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    // SettingsData takes its values in another order than kSix lists them: current-limit,
    // ir-detection, pos-rotation, neg-rotation, motor-speed, cycle-timeout. Six different values
    // make a swapped pair show.
    EXPECT_EQ(parsed.value().settings, SettingsData(5, 6, 1, 2, 4, 3));
}

TEST(SettingsFile, RefusesAnythingButACompleteVersionOneFile) {
    // 65536 and 18446744073709551616 (2 to the 64th) would both become 0 if cut to 16 bits, so the
    // range must be checked before narrowing. -0, 1.0 and 7e0 equal whole numbers in range, yet
    // are refused for their spelling. Blanks after the closing brace are otherwise accepted, so
    // the last case fails on size alone.
    const struct {
        std::string text;
        const char* messagePart;
    } bad[] = {
        {"", "not a JSON file"},
        {"{\"format\":", "not a JSON file"},
        {"[1,2]", "not a JSON object"},
        {"7", "not a JSON object"},
        {fileWith(kSix, R"("version":1)"), "not a settings backup"},
        {fileWith(kSix, R"("format":"other","version":1)"), "not a settings backup"},
        {fileWith(kSix, R"("format":"vornix-settings")"), "version"},
        {fileWith(kSix, R"("format":"vornix-settings","version":2)"), "version"},
        {fileWith(kSix, R"("format":"vornix-settings","version":"1")"), "version"},
        {fileWith(kSix, R"("format":"vornix-settings","version":1.0)"), "\"version\""},
        {R"({"format":"vornix-settings","version":1})", "no \"settings\""},
        {R"({"format":"vornix-settings","version":1,"settings":[]})", "no \"settings\""},
        {R"({"format":"vornix-settings","version":1,"revision":7,"settings":{}})", "\"revision\""},
        {fileWith(
             R"("pos-rotation":1,"neg-rotation":2,"cycle-timeout":3,"motor-speed":4,"current-limit":5)"),
         "'ir-detection' is missing"},
        {fileWith(kSix + R"(,"speed":9)"), "unknown setting 'speed'"},
        // numbers: only plain digits 0..65535
        {fileWith(R"("pos-rotation":65536,)" + kFive), "'pos-rotation' is not an integer"},
        {fileWith(R"("pos-rotation":18446744073709551616,)" + kFive),
         "'pos-rotation' is not an integer"},
        {fileWith(R"("pos-rotation":-1,)" + kFive), "'pos-rotation' is not an integer"},
        {fileWith(R"("pos-rotation":-0,)" + kFive), "'pos-rotation' is not an integer"},
        {fileWith(R"("pos-rotation":1.5,)" + kFive), "'pos-rotation' is not an integer"},
        {fileWith(R"("pos-rotation":1.0,)" + kFive), "'pos-rotation' is not an integer"},
        {fileWith(R"("pos-rotation":7e0,)" + kFive), "'pos-rotation' is not an integer"},
        {fileWith(R"("pos-rotation":1e400,)" + kFive), "'pos-rotation' is not an integer"},
        {fileWith(R"("pos-rotation":01,)" + kFive), "not a JSON file"},
        {fileWith(R"("pos-rotation":"1",)" + kFive), "'pos-rotation' is not an integer"},
        {fileWith(R"("pos-rotation":true,)" + kFive), "'pos-rotation' is not an integer"},
        {fileWith(R"("pos-rotation":null,)" + kFive), "'pos-rotation' is not an integer"},
        // a key twice: the library would silently keep the last one
        {fileWith(kSix + R"(,"pos-rotation":9)"),
         "\"pos-rotation\" is given twice in \"settings\""},
        {fileWith(kSix, R"("format":"vornix-settings","version":1,"version":1)"),
         "\"version\" is given twice"},
        // the whole text is the file
        {"\xEF\xBB\xBF" + fileWith(kSix), "byte-order mark"},
        {fileWith(kSix) + "x", "trailing data"},
        {fileWith(kSix) + "{}", "trailing data"},
        {fileWith(kSix) + std::string(1, '\0') + "x", "NUL byte"},
        {"{\"format\":\"vornix-settings\",\"revision\":\"\xff\"}", "not a JSON file"},
        {std::string(2000, '[') + std::string(2000, ']'), "nested too deeply"},
        {fileWith(kSix) + std::string(SETTINGS_FILE_MAX_BYTES, ' '), "larger than 64 KiB"},
    };
    // The unaltered text must parse first; otherwise the refusals below could come from the frame
    // instead of the altered part.
    ASSERT_TRUE(parseSettingsFile(fileWith(kSix)).ok());
    for (const auto& c : bad) {
        const auto result = parseSettingsFile(c.text);
        const std::string shown = c.text.substr(0, 120);
        if (result.ok()) {
            ADD_FAILURE() << "accepted: " << shown;
            continue;
        }
        EXPECT_NE(result.message().find(c.messagePart), std::string::npos)
            << shown << " -> " << result.message();
    }
}

TEST(SettingsFile, ReadingStopsAtTheBoundAndRefusesFolders) {
    const test::TempDir dir;
    const auto good = dir.path() / "good.json";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(good) << fileWith(kSix);
    EXPECT_TRUE(readSettingsFile(good).ok());

    // /dev/zero must give the size message, not the one about a NUL byte: the bound is applied
    // before the content is judged.
    const struct {
        std::filesystem::path path;
        const char* messagePart;
    } bad[] = {
        {"/dev/zero", "larger than 64 KiB"},
        {"/dev/urandom", "larger than 64 KiB"},
        {"/dev/null", "not a JSON file"},
        {dir.path(), "is a folder"},
        {dir.path() / "missing.json", "cannot open"},
    };
    for (const auto& c : bad) {
        const auto result = readSettingsFile(c.path);
        ASSERT_FALSE(result.ok()) << c.path;
        EXPECT_NE(result.message().find(c.messagePart), std::string::npos)
            << c.path << " -> " << result.message();
    }
    // A FIFO nobody writes to is an empty file, not a wait without end.
    const auto fifo = dir.path() / "fifo";
    // Opening a FIFO for reading blocks by default until a writer comes, so a plain blocking open
    // in readSettingsFile would hang this test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto result = readSettingsFile(fifo);
    ASSERT_FALSE(result.ok());
}

TEST(SettingsFile, TimestampIsUtcIso8601) {
    // 1714566896 is 19844 days of 86400 seconds plus 45296 seconds, which is 12:34:56. Formatting
    // in local time would fail on a machine whose zone is not at UTC.
    EXPECT_EQ(isoUtcTime(std::chrono::system_clock::from_time_t(1714566896)),
              "2024-05-01T12:34:56Z");
}

}  // namespace
}  // namespace vornix
