#include "support/AccessCode.h"

#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace vornix {
namespace {

namespace fs = std::filesystem;

std::string contentOf(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

unsigned modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777u;
}

class AccessCodeTest : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path user = dir.path() / "config" / "VornixConfTool" / "access-code";
    fs::path system = dir.path() / "etc" / "VornixConfTool" / "access-code";
};

TEST(AccessCodeFormatTest, OnlyFourDecimalDigitsAreValid) {
    for (const char* valid : {"0000", "1234", "9999"}) EXPECT_TRUE(isValidAccessCode(valid)) << valid;
    for (const char* invalid : {"", "123", "12345", "12a4", " 123", "123 ", "-123", "+123", "12.4",
                                "\xEF\xBC\x91\xEF\xBC\x92"}) {
        EXPECT_FALSE(isValidAccessCode(invalid)) << invalid;
    }
    EXPECT_FALSE(isValidAccessCode(std::string_view("12\0" "4", 4)));
}

TEST_F(AccessCodeTest, StoredCodeIsHashedPrivateAndOpensTheGateOnlyForItself) {
    ASSERT_EQ(storeAccessCode("4711", user), std::nullopt);

    const std::string stored = contentOf(user);
    EXPECT_EQ(stored.find("4711"), std::string::npos);
    EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u) << stored;
    EXPECT_EQ(modeOf(user), 0600u);
    EXPECT_EQ(modeOf(user.parent_path()), 0700u);
    EXPECT_EQ(std::distance(fs::directory_iterator(user.parent_path()), fs::directory_iterator()), 1)
        << "a temporary file was left behind";

    EXPECT_EQ(checkAccessCode("4711", user, system), AccessCodeCheck::Right);
    for (const char* wrong : {"4712", "0000", "4711 ", " 4711", "471", "", "47110"}) {
        EXPECT_EQ(checkAccessCode(wrong, user, system), AccessCodeCheck::Wrong) << wrong;
    }
}

TEST_F(AccessCodeTest, StoringAgainReplacesTheCode) {
    ASSERT_EQ(storeAccessCode("1111", user), std::nullopt);
    ASSERT_EQ(storeAccessCode("2222", user), std::nullopt);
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
    std::ofstream(user) << "1234\n";
    EXPECT_EQ(checkAccessCode("1234", user, system), AccessCodeCheck::NotConfigured);
}

TEST_F(AccessCodeTest, SystemCodeAppliesOnlyWhenTheUserHasNone) {
    ASSERT_EQ(storeAccessCode("2222", system), std::nullopt);
    EXPECT_EQ(checkAccessCode("2222", user, system), AccessCodeCheck::Right);
    EXPECT_EQ(checkAccessCode("1111", user, system), AccessCodeCheck::Wrong);

    ASSERT_EQ(storeAccessCode("1111", user), std::nullopt);
    EXPECT_EQ(checkAccessCode("1111", user, system), AccessCodeCheck::Right);
    EXPECT_EQ(checkAccessCode("2222", user, system), AccessCodeCheck::Wrong);
}

TEST_F(AccessCodeTest, InvalidCodesAndUnwritablePlacesAreRefusedWithAReason) {
    for (const char* invalid : {"123", "abcd", "12345", ""}) {
        const auto failure = storeAccessCode(invalid, user);
        ASSERT_TRUE(failure.has_value()) << invalid;
        EXPECT_FALSE(failure->empty());
    }
    EXPECT_FALSE(fs::exists(user));

    const fs::path blocker = dir.path() / "plain-file";
    std::ofstream(blocker) << "not a folder";
    const auto failure = storeAccessCode("1234", blocker / "VornixConfTool" / "access-code");
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("plain-file"), std::string::npos) << *failure;
}

TEST(AccessCodePathTest, UserPathFollowsTheConfigurationFolderVariables) {
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    const char* savedHome = std::getenv("HOME");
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

    if (savedXdg) ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
    if (savedHome) ::setenv("HOME", home.c_str(), 1); else ::unsetenv("HOME");
}

}  // namespace
}  // namespace vornix
