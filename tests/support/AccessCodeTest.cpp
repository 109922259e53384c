/*
 * Exercises storing, finding and checking a four-digit access code that gates a tool, using real
 * files in temporary folders. A code goes in through storeAccessCode or a ready-made hash written
 * by hand, and checkAccessCode then answers Right, Wrong or NotConfigured for a typed text and two
 * paths, the user's and the machine-wide one. Between those steps the tests change modes, owners,
 * links and contents, and findAccessCode shows why a file was refused. Cases that need a
 * root-owned file or a foreign owner are skipped without root. The last test covers how the
 * default paths follow the environment.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include "common/TestSupport.h"
#include "support/AccessCode.h"

namespace vornix {
namespace {

namespace fs = std::filesystem;

// Stream buffer iterators copy the raw bytes, so the final newline stays in the result. A file
// that can't be opened gives an empty string.
std::string contentOf(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Follows links, as stat does, and drops the file type and the sticky bit, leaving just the rwx
// bits. After a failed stat the zeroed struct yields 0, so a comparison with a real mode fails as
// well.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777u;
}

class AccessCodeTest : public ::testing::Test {
protected:
    // Must stay declared before the two paths: members initialise in declaration order and both
    // are built from dir.path(). The folders below it don't exist until a test or storeAccessCode
    // creates them.
    test::TempDir dir;
    fs::path user = dir.path() / "config" / "VornixConfTool" / "access-code";
    fs::path system = dir.path() / "etc" / "VornixConfTool" / "access-code";
};

TEST(AccessCodeFormatTest, OnlyFourDecimalDigitsAreValid) {
    for (const char* valid : {"0000", "1234", "9999"})
        EXPECT_TRUE(isValidAccessCode(valid)) << valid;
    // Each entry breaks one expectation: wrong length, a letter, surrounding space, a sign, a
    // decimal point or bytes outside ASCII. Several are four characters long, such as "-123", so a
    // length check alone would let them through.
    for (const char* invalid : {"", "123", "12345", "12a4", " 123", "123 ", "-123", "+123", "12.4",
                                "\xEF\xBC\x91\xEF\xBC\x92"}) {
        EXPECT_FALSE(isValidAccessCode(invalid)) << invalid;
    }
    // The length 4 is passed explicitly because a view built from the bare literal would end at
    // the NUL and be refused as "12" for its length. The literal is split because "\04" would be
    // read as a single octal escape.
    EXPECT_FALSE(
        isValidAccessCode(std::string_view("12\0"
                                           "4",
                                           4)));
}

TEST_F(AccessCodeTest, StoredCodeIsHashedPrivateAndOpensTheGateOnlyForItself) {
    ASSERT_TRUE(storeAccessCode("4711", user).ok());

    const std::string stored = contentOf(user);
    EXPECT_EQ(stored.find("4711"), std::string::npos);
    // rfind with position 0 can match at the start only, which makes it a prefix test.
    EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u) << stored;
    EXPECT_EQ(modeOf(user), 0600u);
    EXPECT_EQ(modeOf(user.parent_path()), 0700u);
    // Counts the folder's entries: the code file alone may remain.
    EXPECT_EQ(std::distance(fs::directory_iterator(user.parent_path()), fs::directory_iterator()),
              1)
        << "a temporary file was left behind";

    EXPECT_EQ(checkAccessCode("4711", user, system), AccessCodeCheck::Right);
    // Nothing is trimmed or cut to length: "4711 " and "47110" both contain the right digits and
    // still fail. With a code stored, malformed input counts as Wrong, not as NotConfigured.
    for (const char* wrong : {"4712", "0000", "4711 ", " 4711", "471", "", "47110"}) {
        EXPECT_EQ(checkAccessCode(wrong, user, system), AccessCodeCheck::Wrong) << wrong;
    }
}

TEST_F(AccessCodeTest, StoringAgainReplacesTheCode) {
    ASSERT_TRUE(storeAccessCode("1111", user).ok());
    ASSERT_TRUE(storeAccessCode("2222", user).ok());
    EXPECT_EQ(checkAccessCode("1111", user, system), AccessCodeCheck::Wrong);
    EXPECT_EQ(checkAccessCode("2222", user, system), AccessCodeCheck::Right);
    EXPECT_EQ(modeOf(user), 0600u);
}

TEST_F(AccessCodeTest, WithoutAnyCodeTheGateNeverOpens) {
    for (const char* typed : {"0000", "1234", ""}) {
        EXPECT_EQ(checkAccessCode(typed, user, system), AccessCodeCheck::NotConfigured) << typed;
    }
    // A file that holds no hash is no code either.
    fs::create_directories(user.parent_path());
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // check. The typed code equals the file's text, which shows that contents are never compared
    // as plain text.
    std::ofstream(user) << "1234\n";
    EXPECT_EQ(checkAccessCode("1234", user, system), AccessCodeCheck::NotConfigured);
}

TEST_F(AccessCodeTest, TheMachineWideCodeTakesPrecedenceOverTheUsersOwn) {
    // The machine-wide file is trusted only when root owns it.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to own a machine-wide code";
    ASSERT_TRUE(storeAccessCode("1111", user).ok());
    EXPECT_EQ(checkAccessCode("1111", user, system), AccessCodeCheck::Right);

    // The third argument selects the machine-wide form: file 0644 and folder 0755, against 0600
    // and 0700 for a user's own.
    ASSERT_TRUE(storeAccessCode("2222", system, true).ok());
    EXPECT_EQ(modeOf(system), 0644u) << "every user must be able to check it";
    EXPECT_EQ(modeOf(system.parent_path()), 0755u);
    EXPECT_EQ(checkAccessCode("2222", user, system), AccessCodeCheck::Right);
    // The user's file still holds a valid 1111, but it is not tried as a fallback once a
    // machine-wide code exists.
    EXPECT_EQ(checkAccessCode("1111", user, system), AccessCodeCheck::Wrong);
    const auto stored = findAccessCode(user, system);
    EXPECT_TRUE(stored.machineWide);
    EXPECT_TRUE(stored.warnings.empty());

    fs::remove(user);
    EXPECT_EQ(checkAccessCode("2222", user, system), AccessCodeCheck::Right);
}

// Truncating an existing file keeps its mode and owner, so cases that rewrite a code file spoil
// its contents only.
void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::trunc) << text;
}

// Hashes of "4711" as earlier versions wrote them (their passes were scaled per machine).
const char* const kEarlierHashes[] = {
    "$argon2id$v=19$m=65536,t=2,p=1$6jsQvFCXgaknfhsgnNCHDw$Bfam2BjvqU/"
    "dmf9nycmEQ0GjTjIm+fIviPPgauusx4Y",
    "$argon2id$v=19$m=65536,t=8,p=1$FPBmn0QKJex7AtTZ6aXAlw$"
    "NvLU60UYJBr2MsAdRs1ilEzLwyZc5ok5uwmX3QFglpM",
};

// A code file as storeAccessCode leaves it, with a ready hash (one made at the fixed cost takes
// a third of a second, and the table below needs dozens).
void placeCode(const fs::path& file, const char* hash, bool machineWide) {
    // Modes are set with chmod after creation because the umask would otherwise decide them. The
    // owner is whoever runs the test, so a machine-wide file is root's only in a root run.
    fs::create_directories(file.parent_path());
    ::chmod(file.parent_path().c_str(), machineWide ? 0755 : 0700);
    writeFile(file, std::string(hash) + "\n");
    ::chmod(file.c_str(), machineWide ? 0644 : 0600);
}
// Serves as the user's own code in the table below. It differs from the machine-wide 4711, so the
// result of a check tells which of the two files answered.
const char* const kHashOf1111 =
    "$argon2id$v=19$m=65536,t=2,p=1$lBFt6W/OZliUHIY5JQACuA$St0iNCeuo8fQD+sVYESgyL/"
    "0jsBE6o0oIf2dx26t36A";

TEST_F(AccessCodeTest, ACodeFileThatCannotBeUsedGivesNoCodeAndAMachineWideOneClosesTheGate) {
    // Each spoils the file that `store` made good (its folder too, or puts a link in its place).
    const struct {
        // Printed on failure and also searched for "another user" to decide whether a row needs
        // root, so rewording it can change which rows run.
        const char* what;
        bool machineWide;
        // Receives the code file under test and the root of the row's temporary folder, where link
        // cases put their target.
        std::function<void(const fs::path& file, const fs::path& place)> spoil;
    } cases[] = {
        {"file writable by all", false, [](auto& f, auto&) { ::chmod(f.c_str(), 0666); }},
        {"file writable by the group", false, [](auto& f, auto&) { ::chmod(f.c_str(), 0620); }},
        {"folder writable by all", false,
         [](auto& f, auto&) { ::chmod(f.parent_path().c_str(), 0777); }},
        {"folder writable by the group", false,
         [](auto& f, auto&) { ::chmod(f.parent_path().c_str(), 0770); }},
        {"file of another user", false,
         [](auto& f, auto&) { ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0); }},
        {"folder of another user", false,
         [](auto& f, auto&) { ASSERT_EQ(::chown(f.parent_path().c_str(), 65534, 65534), 0); }},
        {"a link into a folder others may write", false,
         [](auto& f, auto& place) {
             // The rename keeps the file's owner and 0600 mode, and the link takes its old place,
             // so the writable target folder is the one thing wrong. The sticky bit in 01777 does
             // not make that folder acceptable.
             const fs::path open = place / "open";
             fs::create_directory(open);
             ::chmod(open.c_str(), 01777);
             fs::rename(f, open / "code");
             fs::create_symlink(open / "code", f);
         }},
        {"empty", false, [](auto& f, auto&) { writeFile(f, ""); }},
        {"machine-wide file not root's", true,
         [](auto& f, auto&) { ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0); }},
        {"machine-wide file writable by all", true,
         [](auto& f, auto&) { ::chmod(f.c_str(), 0666); }},
        {"machine-wide folder writable by all", true,
         [](auto& f, auto&) { ::chmod(f.parent_path().c_str(), 0777); }},
        {"machine-wide link into a folder others may write", true,
         [](auto& f, auto& place) {
             const fs::path open = place / "open";
             fs::create_directory(open);
             ::chmod(open.c_str(), 0777);
             fs::rename(f, open / "code");
             fs::create_symlink(open / "code", f);
         }},
        {"machine-wide link to nothing", true,
         [](auto& f, auto&) {
             // The old file has to go first, since a link can't be created over an existing name.
             // A dangling link must count as a broken machine-wide code, not as an absent one that
             // would let the user's code apply.
             fs::remove(f);
             fs::create_symlink("nothing", f);
         }},
        {"machine-wide folder in its place", true,
         [](auto& f, auto&) {
             fs::remove(f);
             fs::create_directory(f);
         }},
        {"machine-wide empty", true, [](auto& f, auto&) { writeFile(f, "\n"); }},
        {"machine-wide garbage", true, [](auto& f, auto&) { writeFile(f, "$2y$10$abcdef\n"); }},
        {"machine-wide hash cut short", true,
         [](auto& f, auto&) { writeFile(f, "$argon2id$v=19$m=65536,t=2,p=1$6jsQ\n"); }},
    };
    for (const auto& c : cases) {
        // Owners other than oneself and root-owned machine-wide files need root.
        const bool needsRoot =
            c.machineWide || std::string_view(c.what).find("another user") != std::string::npos;
        if (needsRoot && ::geteuid() != 0) continue;
        // A fresh folder per row keeps one row's modes, owners and links from reaching the next.
        const test::TempDir place;
        const fs::path mine = place.path() / "config" / "VornixConfTool" / "access-code";
        const fs::path machine = place.path() / "etc" / "VornixConfTool" / "access-code";
        placeCode(mine, kHashOf1111, false);
        // Proves the file works before it is spoiled, so the refusal further down can come only
        // from the row's change.
        ASSERT_EQ(checkAccessCode("1111", mine, machine), AccessCodeCheck::Right) << c.what;
        if (c.machineWide) {
            placeCode(machine, kEarlierHashes[0], true);
            ASSERT_EQ(checkAccessCode("4711", mine, machine), AccessCodeCheck::Right) << c.what;
        }
        const fs::path& file = c.machineWide ? machine : mine;
        // An ASSERT inside a spoil function returns from that function only; the row then carries
        // on with the checks below.
        c.spoil(file, place.path());
        const auto stored = findAccessCode(mine, machine);
        EXPECT_FALSE(stored.hash) << c.what;
        if (c.machineWide) {
            // Closed for everyone: neither code opens, the user's own working one neither.
            ASSERT_TRUE(stored.unusable) << c.what;
            EXPECT_TRUE(stored.machineWide);
            EXPECT_NE(stored.unusable->find(machine.string()), std::string::npos)
                << *stored.unusable;
            EXPECT_EQ(checkAccessCode("1111", mine, machine), AccessCodeCheck::NotConfigured)
                << c.what;
            EXPECT_EQ(checkAccessCode("4711", mine, machine), AccessCodeCheck::NotConfigured)
                << c.what;
        } else {
            // A bad file of the user's own yields one warning naming it and leaves unusable unset;
            // that is reserved for the machine-wide file, which shuts the gate for everybody.
            EXPECT_FALSE(stored.unusable) << c.what;
            ASSERT_EQ(stored.warnings.size(), 1u) << c.what;
            EXPECT_NE(stored.warnings[0].find(file.string()), std::string::npos)
                << stored.warnings[0];
            EXPECT_EQ(stored.warnings[0].find('\n'), std::string::npos);
            EXPECT_EQ(checkAccessCode("1111", mine, machine), AccessCodeCheck::NotConfigured)
                << c.what;
        }
    }
}

TEST_F(AccessCodeTest, EveryHashIsWrittenWithTheFixedCost) {
    ASSERT_TRUE(storeAccessCode("4711", user).ok());
    // Argon2 counts memory in KiB, so m=131072 is 128 MiB, with 8 passes and one lane.
    EXPECT_EQ(contentOf(user).rfind("$argon2id$v=19$m=131072,t=8,p=1$", 0), 0u) << contentOf(user);
    EXPECT_EQ(checkAccessCode("4711", user, system), AccessCodeCheck::Right);
}

TEST_F(AccessCodeTest, HashesOfEarlierVersionsKeepWorkingAndCostlierOnesAreRefused) {
    fs::create_directories(user.parent_path());
    ::chmod(user.parent_path().c_str(), 0700);
    for (const char* hash : kEarlierHashes) {
        writeFile(user, std::string(hash) + "\n");
        ::chmod(user.c_str(), 0600);
        EXPECT_EQ(checkAccessCode("4711", user, system), AccessCodeCheck::Right) << hash;
        EXPECT_EQ(checkAccessCode("4712", user, system), AccessCodeCheck::Wrong) << hash;
    }
    // A cost above any this tool wrote would make every check take minutes: refused unread.
    const std::string salted =
        "$6jsQvFCXgaknfhsgnNCHDw$Bfam2BjvqU/dmf9nycmEQ0GjTjIm+fIviPPgauusx4Y";
    // Salt and digest are those of the first earlier hash, accepted above at t=2, so only the cost
    // can cause refusal. Memory has its own limit: 262144 × 2 = 524288 is less total work than the
    // accepted 131072 × 8 = 1048576. The 23-digit value doesn't fit in 64 bits and must not wrap
    // to something small.
    for (const std::string costs : {"m=65536,t=4000000,p=1", "m=65536,t=33,p=1", "m=262144,t=2,p=1",
                                    "m=99999999999999999999999,t=2,p=1", "m=65536,t=2,p=2"}) {
        writeFile(user, "$argon2id$v=19$" + costs + salted + "\n");
        const auto stored = findAccessCode(user, system);
        EXPECT_FALSE(stored.hash) << costs;
        ASSERT_EQ(stored.warnings.size(), 1u) << costs;
        // Tells a refusal for cost apart from one for permissions or a malformed hash.
        EXPECT_NE(stored.warnings[0].find("more work"), std::string::npos) << stored.warnings[0];
    }
}

TEST_F(AccessCodeTest, InvalidCodesAndUnwritablePlacesAreRefusedWithAReason) {
    for (const char* invalid : {"123", "abcd", "12345", ""}) {
        const auto stored = storeAccessCode(invalid, user);
        ASSERT_FALSE(stored.ok()) << invalid;
        EXPECT_FALSE(stored.message().empty());
    }
    EXPECT_FALSE(fs::exists(user));

    // A plain file where a folder is needed stops root too, which a read-only folder would not.
    const fs::path blocker = dir.path() / "plain-file";
    std::ofstream(blocker) << "not a folder";
    const auto stored = storeAccessCode("1234", blocker / "VornixConfTool" / "access-code");
    ASSERT_FALSE(stored.ok());
    EXPECT_NE(stored.message().find("plain-file"), std::string::npos) << stored.message();
}

TEST(AccessCodePathTest, UserPathFollowsTheConfigurationFolderVariables) {
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    const char* savedHome = std::getenv("HOME");
    // Copied because setenv may invalidate what getenv returned. The pointers serve afterwards
    // only as null tests, to tell an unset variable from an empty one.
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

    // Reached even after a failed check, since EXPECT doesn't leave the test; later tests in the
    // process see the original environment.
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
