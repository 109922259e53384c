// The small helpers every layer writes files and text with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "common/TestSupport.h"
#include "support/AtomicReplace.h"
#include "support/CsvText.h"
#include "support/FileText.h"
#include "support/IsoTime.h"
#include "support/UniqueFd.h"
#include "support/WriteAll.h"

namespace vornix {
namespace {

TEST(AtomicReplace, ReplacesWholeWithTheModeAndLeavesNoTemporary) {
    test::TempDir dir;
    const std::string path = (dir.path() / "settings.json").string();
    ASSERT_TRUE(writeFileText(path, "old").ok());
    ASSERT_TRUE(replaceFileAtomically(path, "new contents\n", 0600).ok());
    // value_or turns a failed read into an empty text, which then fails the comparison instead of
    // dereferencing nothing.
    EXPECT_EQ(readFileText(path).value_or(""), "new contents\n");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(AtomicReplace, AFolderThatIsNotThereIsAnErrorNamingIt) {
    const auto result = replaceFileAtomically("/nonexistent-folder/x.json", "x");
    ASSERT_FALSE(result.ok());
    // The error code is the plain errno value, so callers can compare it with the system
    // constants.
    EXPECT_EQ(result.error().code, ENOENT);
    EXPECT_NE(result.message().find("/nonexistent-folder/x.json"), std::string::npos);
}

TEST(AtomicReplace, AVeryLongNameStillGetsATemporaryWithinTheLimit) {
    test::TempDir dir;
    // Linux file systems commonly allow 255 bytes in a name, so 250 is legal but leaves 5 spare. A
    // temporary named by adding a longer suffix to the full name would fail.
    const std::string path = (dir.path() / std::string(250, 'n')).string();
    EXPECT_TRUE(replaceFileAtomically(path, "x").ok());
    EXPECT_EQ(readFileText(path).value_or(""), "x");
}

TEST(AtomicReplace, ATwoStepReplacementLeavesTheOldFileUntilItIsCommitted) {
    test::TempDir dir;
    const std::string path = (dir.path() / "backup.json").string();
    ASSERT_TRUE(writeFileText(path, "old").ok());
    const auto files = [&] {
        return std::distance(std::filesystem::directory_iterator(dir.path()),
                             std::filesystem::directory_iterator());
    };
    {
        // begin already creates the temporary beside the target, hence two entries; write fills
        // only that one. Leaving the scope without commit removes it.
        auto abandoned = FileReplacement::begin(path);
        ASSERT_TRUE(abandoned.ok()) << abandoned.message();
        EXPECT_EQ(files(), 2);
        ASSERT_TRUE(abandoned->write("never used", 0600).ok());
    }
    EXPECT_EQ(files(), 1);  // the temporary went with it
    EXPECT_EQ(readFileText(path).value_or(""), "old");

    auto replacement = FileReplacement::begin(path);
    ASSERT_TRUE(replacement.ok());
    // Committing here would put an empty file over the old contents, so it has to fail and leave
    // them alone.
    EXPECT_FALSE(replacement->commit().ok());  // nothing written yet
    EXPECT_EQ(readFileText(path).value_or(""), "old");
}

TEST(WriteAll, AClosedReaderIsAnErrorWithTheCount) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    // The wrappers own both pipe ends from here on and close them on every way out, including a
    // failed ASSERT.
    UniqueFd reader(ends[0]);
    UniqueFd writer(ends[1]);
    EXPECT_TRUE(writeAll(writer.get(), std::string_view("abc")).ok());
    char back[3];
    ASSERT_EQ(::read(reader.get(), back, 3), 3);
    reader.reset();
    ::signal(SIGPIPE, SIG_IGN);  // as the programs do: a closed reader is an error, not death
    // Starts at a value the call can't produce for four bytes, so the 0 below shows that the count
    // was really set.
    std::size_t written = 99;
    const auto result = writeAll(writer.get(), std::string_view("more"), &written);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, EPIPE);
    EXPECT_EQ(written, 0u);
}

// A comma, quote or line break causes quoting; inner quotes are doubled and the line break stays
// as it is.
TEST(CsvText, QuotesOnlyWhatNeedsIt) {
    const struct {
        const char* field;
        const char* written;
    } cases[] = {
        {"plain", "plain"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(csvField(c.field), c.written) << c.field;
    // The empty last field shows as a trailing comma, and the row carries no line ending of its
    // own.
    EXPECT_EQ(csvRow({"1", "x,y", ""}), "1,\"x,y\",");
}

TEST(IsoTime, UtcAndLocalTexts) {
    const auto time =
        std::chrono::system_clock::time_point(std::chrono::milliseconds(1'798'959'600'123));
    // The UTC form drops the 123 milliseconds; the local form keeps them.
    EXPECT_EQ(isoUtcTime(time), "2027-01-03T07:00:00Z");
    const std::string local = isoLocalTime(time);
    // The zone depends on the machine, so only the shape is checked: 19 characters of date and
    // time, 4 for ".123", and 6 for the offset, whose sign sits at index 23.
    ASSERT_EQ(local.size(), 29u) << local;
    EXPECT_EQ(local.substr(19, 4), ".123");
    EXPECT_TRUE(local[23] == '+' || local[23] == '-') << local;
}

}  // namespace
}  // namespace vornix
