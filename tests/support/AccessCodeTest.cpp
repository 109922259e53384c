/*
 * Exercises the life of a four-digit access code: validation, storage as a hash, lookup and
 * comparison, using real files below temporary folders. The main path writes a code with
 * storeAccessCode and then asks checkAccessCode, which is given the typed code, the user's file
 * and the machine-wide file and answers Right, Wrong or NotConfigured. findAccessCode exposes the
 * step between, namely which file supplied the hash and what warnings arose. Cases that need
 * another owner run only as root. The path test changes process-wide environment variables and
 * restores them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include "common/TestSupport.h"
#include "support/AccessCode.h"

namespace vornix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads the raw bytes with no line-ending translation; a file that can't be opened yields an empty
// string, not a failure.
std::string contentOf(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Masks the file type out of st_mode and leaves the nine permission bits. A failed stat is
// recorded without ending the test, and the zeroed struct then makes the result 0.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777u;
}

class AccessCodeTest : public ::testing::Test {
protected:
    // Must stay the first member: members are initialised in declaration order, and both paths
    // below are built from it. Neither file nor its folders exist until a test creates them.
    test::TempDir dir;
    fs::path user = dir.path() / "config" / "VornixConfTool" / "access-code";
    fs::path system = dir.path() / "etc" / "VornixConfTool" / "access-code";
};

TEST(AccessCodeFormatTest, OnlyFourDecimalDigitsAreValid) {
    for (const char* valid : {"0000", "1234", "9999"})
        EXPECT_TRUE(isValidAccessCode(valid)) << valid;
    for (const char* invalid : {"", "123", "12345", "12a4", " 123", "123 ", "-123", "+123", "12.4",
                                "\xEF\xBC\x91\xEF\xBC\x92"}) {
        EXPECT_FALSE(isValidAccessCode(invalid)) << invalid;
    }
    // The explicit length 4 keeps the NUL inside the view, giving '1', '2', NUL, '4'. The length
    // is right, so only the digit check can reject it. The literal is split because "\04" would be
    // read as a single octal escape.
    EXPECT_FALSE(
        isValidAccessCode(std::string_view("12\0"
                                           "4",
                                           4)));
}

TEST_F(AccessCodeTest, StoredCodeIsHashedPrivateAndOpensTheGateOnlyForItself) {
    ASSERT_EQ(storeAccessCode("4711", user), std::nullopt);

    const std::string stored = contentOf(user);
    EXPECT_EQ(stored.find("4711"), std::string::npos);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // "begins with".
    EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u) << stored;
    EXPECT_EQ(modeOf(user), 0600u);
    EXPECT_EQ(modeOf(user.parent_path()), 0700u);
    EXPECT_EQ(std::distance(fs::directory_iterator(user.parent_path()), fs::directory_iterator()),
              1)
        << "a temporary file was left behind";

    EXPECT_EQ(checkAccessCode("4711", user, system), AccessCodeCheck::Right);
    // Typed codes are neither trimmed nor cut: "4711 " and "47110" contain the right digits and
    // still count as Wrong. Malformed input gives Wrong too, because a code is configured.
    for (const char* wrong : {"4712", "0000", "4711 ", " 4711", "471", "", "47110"}) {
        EXPECT_EQ(checkAccessCode(wrong, user, system), AccessCodeCheck::Wrong) << wrong;
    }
}

// The second store must overwrite the file, not add to it, and must leave the same private mode.
TEST_F(AccessCodeTest, StoringAgainReplacesTheCode) {
    ASSERT_EQ(storeAccessCode("1111", user), std::nullopt);
    ASSERT_EQ(storeAccessCode("2222", user), std::nullopt);
    EXPECT_EQ(checkAccessCode("1111", user, system), AccessCodeCheck::Wrong);
    EXPECT_EQ(checkAccessCode("2222", user, system), AccessCodeCheck::Right);
    EXPECT_EQ(modeOf(user), 0600u);
}

// NotConfigured is kept apart from Wrong, so a caller can tell a missing code from a mistyped one.
TEST_F(AccessCodeTest, WithoutAnyCodeTheGateNeverOpens) {
    for (const char* typed : {"0000", "1234", ""}) {
        EXPECT_EQ(checkAccessCode(typed, user, system), AccessCodeCheck::NotConfigured) << typed;
    }
    // A file that holds no hash is no code either.
    fs::create_directories(user.parent_path());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the check reads it.
    std::ofstream(user) << "1234\n";
    EXPECT_EQ(checkAccessCode("1234", user, system), AccessCodeCheck::NotConfigured);
}

TEST_F(AccessCodeTest, TheMachineWideCodeTakesPrecedenceOverTheUsersOwn) {
    // The machine-wide file is trusted only when root owns it.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to own a machine-wide code";
    ASSERT_EQ(storeAccessCode("1111", user), std::nullopt);
    // Shows that the user's own code counts while no machine-wide file exists, so the change
    // further down is due to that file alone.
    EXPECT_EQ(checkAccessCode("1111", user, system), AccessCodeCheck::Right);

    ASSERT_EQ(storeAccessCode("2222", system, true), std::nullopt);
    EXPECT_EQ(modeOf(system), 0644u) << "every user must be able to check it";
    EXPECT_EQ(modeOf(system.parent_path()), 0755u);
    EXPECT_EQ(checkAccessCode("2222", user, system), AccessCodeCheck::Right);
    EXPECT_EQ(checkAccessCode("1111", user, system), AccessCodeCheck::Wrong);
    const auto stored = findAccessCode(user, system);
    EXPECT_TRUE(stored.machineWide);
    EXPECT_TRUE(stored.warnings.empty());

    // The machine-wide code must work without any user file beside it.
    fs::remove(user);
    EXPECT_EQ(checkAccessCode("2222", user, system), AccessCodeCheck::Right);
}

// Each row stores a good code, confirms that it is accepted, spoils one permission or owner, and
// then expects the file to be ignored with exactly one warning. Rows that give files away or need
// a root-owned machine-wide file are skipped for other users.
TEST_F(AccessCodeTest, ACodeFileOthersCouldHaveWrittenIsIgnoredWithAWarning) {
    const bool root = ::geteuid() == 0;
    const struct {
        const char* what;
        bool machineWide;
        // Receives the path of the code file; the folder rows work on its parent. An ASSERT inside
        // leaves only the lambda, not the test.
        std::function<void(const fs::path& file)> spoil;
        bool needsRoot;
    } cases[] = {
        {"file writable by all", false, [](const fs::path& f) { ::chmod(f.c_str(), 0666); }, false},
        {"file writable by the group", false, [](const fs::path& f) { ::chmod(f.c_str(), 0620); },
         false},
        {"folder writable by all", false,
         [](const fs::path& f) { ::chmod(f.parent_path().c_str(), 0777); }, false},
        {"folder writable by the group", false,
         [](const fs::path& f) { ::chmod(f.parent_path().c_str(), 0770); }, false},
        {"file of another user", false,
         [](const fs::path& f) { ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0); }, true},
        {"folder of another user", false,
         [](const fs::path& f) { ASSERT_EQ(::chown(f.parent_path().c_str(), 65534, 65534), 0); },
         true},
        {"machine-wide file not root's", true,
         [](const fs::path& f) { ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0); }, true},
        {"machine-wide file writable by all", true,
         [](const fs::path& f) { ::chmod(f.c_str(), 0666); }, true},
        {"machine-wide folder writable by all", true,
         [](const fs::path& f) { ::chmod(f.parent_path().c_str(), 0777); }, true},
    };
    for (const auto& c : cases) {
        if (c.needsRoot && !root) continue;
        // A fresh folder for each row keeps the permissions spoiled by one row from affecting the
        // next.
        const test::TempDir place;
        const fs::path mine = place.path() / "config" / "VornixConfTool" / "access-code";
        const fs::path machine = place.path() / "etc" / "VornixConfTool" / "access-code";
        const fs::path& file = c.machineWide ? machine : mine;
        ASSERT_EQ(storeAccessCode("4711", file, c.machineWide), std::nullopt) << c.what;
        // Without this check, a later NotConfigured could come from a file that was never accepted
        // at all.
        ASSERT_EQ(checkAccessCode("4711", mine, machine), AccessCodeCheck::Right) << c.what;
        c.spoil(file);
        const auto stored = findAccessCode(mine, machine);
        EXPECT_FALSE(stored.hash) << c.what;
        // Must be fatal, because the next lines index the first warning.
        ASSERT_EQ(stored.warnings.size(), 1u) << c.what;
        EXPECT_NE(stored.warnings[0].find(file.string()), std::string::npos) << stored.warnings[0];
        EXPECT_EQ(stored.warnings[0].find('\n'), std::string::npos);
        EXPECT_EQ(checkAccessCode("4711", mine, machine), AccessCodeCheck::NotConfigured) << c.what;
    }
}

TEST_F(AccessCodeTest, AHashCostsAQuarterOfASecondWhereTheMachineAllows) {
    ASSERT_EQ(storeAccessCode("4711", user), std::nullopt);
    const std::string stored = contentOf(user);
    // "$argon2id$v=19$m=65536,t=PASSES,p=1$..."
    const auto at = stored.find(",t=");
    ASSERT_NE(at, std::string::npos) << stored;
    // Skips the three characters of ",t="; stoi then stops at the following comma, so ",t=12,p=1"
    // gives 12.
    const int passes = std::stoi(stored.substr(at + 3));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(checkAccessCode("4711", user, system), AccessCodeCheck::Right);
    const auto took = std::chrono::steady_clock::now() - started;
    // A lower bound only: the passes were scaled until one check takes about 0.25 s, unless
    // the machine is so slow that the cap was reached.
    if (passes < 32) {
        // The bound lies well below the 250 ms target, so a check that runs somewhat faster than
        // the calibration did still passes.
        EXPECT_GE(took, 150ms) << passes << " passes";
    }
}

TEST_F(AccessCodeTest, InvalidCodesAndUnwritablePlacesAreRefusedWithAReason) {
    for (const char* invalid : {"123", "abcd", "12345", ""}) {
        const auto failure = storeAccessCode(invalid, user);
        ASSERT_TRUE(failure.has_value()) << invalid;
        EXPECT_FALSE(failure->empty());
    }
    EXPECT_FALSE(fs::exists(user));

    // A regular file stands where a folder is needed, so creating the path fails even for root,
    // whom permission bits would not stop.
    const fs::path blocker = dir.path() / "plain-file";
    std::ofstream(blocker) << "not a folder";
    const auto failure = storeAccessCode("1234", blocker / "VornixConfTool" / "access-code");
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("plain-file"), std::string::npos) << *failure;
}

TEST(AccessCodePathTest, UserPathFollowsTheConfigurationFolderVariables) {
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    const char* savedHome = std::getenv("HOME");
    // The values are copied because setenv may invalidate the pointers from getenv. Afterwards
    // those pointers serve only as null tests.
    const std::string xdg = savedXdg ? savedXdg : "";
    const std::string home = savedHome ? savedHome : "";

    ::setenv("XDG_CONFIG_HOME", "/srv/conf", 1);
    EXPECT_EQ(userAccessCodePath(), fs::path("/srv/conf/VornixConfTool/access-code"));
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", "/home/tester", 1);
    EXPECT_EQ(userAccessCodePath(), fs::path("/home/tester/.config/VornixConfTool/access-code"));
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);  // only absolute paths count
    EXPECT_EQ(userAccessCodePath(), fs::path("/home/tester/.config/VornixConfTool/access-code"));
    EXPECT_EQ(systemAccessCodePath(), fs::path("/etc/xdg/VornixConfTool/access-code"));

    // A variable that was unset is unset again rather than left empty. The checks above are
    // non-fatal, so this restoring code runs even when one of them fails.
    if (savedXdg)
        ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    if (savedHome)
        ::setenv("HOME", home.c_str(), 1);
    else
        ::unsetenv("HOME");
}

}  // namespace
}  // namespace vornix
