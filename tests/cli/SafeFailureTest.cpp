// vornix-conf where a failure must neither lose nor open anything, run as a child process: counts
// and times that are not whole decimal numbers, a record that cannot be written or must not be,
// an access code file that is there but cannot be used, a backup to the longest file name, and
// JSON that keeps every device text apart.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <set>

#include "cli/JsonText.h"
#include "common/CliFixture.h"
#include "device/SettingsFile.h"
#include "support/AccessCode.h"

namespace vornix::test {
namespace {

class SafeFailureTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        // A subfolder of its own, so that a test counting its entries sees only what the test and
        // the commands it ran put there.
        m_files = m_config.path() / "files";
        std::filesystem::create_directory(m_files);
    }
    // A profile of what the stand-in already holds: its unit passes without a save.
    std::string writeProfile(const std::string& name = "profile.json") const {
        const auto path = m_files / name;
        std::ofstream(path) << formatSettingsFile({"", "", SettingsData(250, 40, 3, 2, 80, 90)});
        return path.string();
    }
    std::filesystem::path m_files;
};

TEST_F(SafeFailureTest, CountsAndTimesAreWholeDecimalNumbersCheckedBeforeAnythingElse) {
    // The profile does not exist and no access code is set: a count that got past the parse
    // would be met by one of those (or by the device, which is there).
    const std::string missing = (m_files / "missing.json").string();
    // The limits are tested one past the end: 18446744073709551616 is 2 to the power 64, which
    // would wrap to 0 in 64 bits, and 86401 is one second more than a day. Signs, a leading space,
    // hex and exponents are refused even where the number they stand for would be in range.
    const struct {
        std::vector<std::string> args;
        const char* option;
    } cases[] = {
        {{"provision", "--wait", "--count", "-1", missing}, "--count"},
        {{"provision", "--wait", "--count", "0x10", missing}, "--count"},
        {{"provision", "--wait", "--count", "+5", missing}, "--count"},
        {{"provision", "--wait", "--count", "18446744073709551616", missing}, "--count"},
        {{"provision", "--wait", "--count", "0", missing}, "--count"},
        {{"provision", "--wait", "--count", "1e3", missing}, "--count"},
        {{"watch", "reed", "--count", "0x2"}, "--count"},
        {{"watch", "reed", "--count", "18446744073709551616"}, "--count"},
        {{"watch", "ir", "--count", "-1"}, "--count"},
        {{"watch", "ir", "--count", " 2"}, "--count"},
        {{"motor-test", "--timeout", "0x10"}, "--timeout"},
        {{"motor-test", "--timeout", "0.5"}, "--timeout"},
        {{"motor-test", "--timeout", "1e1"}, "--timeout"},
        {{"motor-test", "--timeout", "+16"}, "--timeout"},
        {{"motor-test", "--timeout", "86401"}, "--timeout"},
    };
    for (const auto& c : cases) {
        const auto result = run(c.args, "4711\n");
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(result.status, 2) << joined << result.err;
        // The message has to name the option. Without this check, a run that got as far as the
        // missing profile could pass, as a bad profile also ends with status 2.
        expectOneFailureLine(result, c.option);
        EXPECT_EQ(result.out, "") << joined;
    }
    EXPECT_TRUE(m_device->received().empty()) << "nothing may be sent";
}

// The file may not grow past 1024 bytes: the unit's line stops part-way, and is cut off again.
TEST_F(SafeFailureTest, ARecordLineThatCannotBeWrittenLeavesTheFileAsItWasAndTheUnitIsStillShown) {
    storeCode("4711");
    const auto record = m_files / "record.jsonl";
    // This line is 1001 bytes long: 18 before the filler, 980 of filler and 3 after it. Under the
    // 1024-byte limit that leaves room for 23 bytes, so the new record starts to be written and
    // then stops. A shorter filler could let the whole record fit.
    const std::string earlier = "{\"unit\":1,\"note\":\"" + std::string(980, 'x') + "\"}\n";
    std::ofstream(record) << earlier;
    // The limit is set in a shell that then replaces itself with the tool, so it binds the tool
    // and not the test. Ignoring XFSZ carries over the exec; without it the signal would end the
    // process, and the tool could not see the failed write or cut the file back.
    const auto result =
        runCli({"provision", "--record", record.string(), "--access-code-stdin", writeProfile()},
               env(), "4711\n", inShell(R"(ulimit -f 1; trap '' XFSZ; exec "$0" "$@")"));
    // The unit itself passed and its line says so; status 1 reports only the record that could not
    // be kept.
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.out, "unit 1: PASS " + m_device->portPath() + " revision 4.2-test\n");
    expectOneFailureLine(result, "cannot write the record " + record.string() + ": ");
    EXPECT_NE(result.err.find("too large"), std::string::npos) << result.err;
    EXPECT_EQ(readFile(record), earlier) << "the part of the line written is cut off";
}

TEST_F(SafeFailureTest, ARunRefusedBeforeAnyUnitLeavesNoRecordFile) {
    const auto record = m_files / "record.jsonl";
    const std::string profile = writeProfile();
    // The case without a code has to come first, because the code file stays once it is stored.
    // The last case differs from an accepted command line only in giving --count without --wait.
    const struct {
        const char* what;
        bool codeSet;
        std::vector<std::string> args;
        const char* input;
        int status;
    } cases[] = {
        {"no access code configured",
         false,
         {"provision", "--record", record.string(), "--access-code-stdin", profile},
         "4711\n",
         4},
        {"a wrong code",
         true,
         {"provision", "--record", record.string(), "--access-code-stdin", profile},
         "1234\n",
         4},
        {"no code given", true, {"provision", "--record", record.string(), profile}, "", 4},
        {"a bad profile",
         true,
         {"provision", "--record", record.string(), "--access-code-stdin",
          (m_files / "missing.json").string()},
         "4711\n",
         2},
        {"a usage error",
         true,
         {"provision", "--record", record.string(), "--count", "2", "--access-code-stdin", profile},
         "4711\n",
         2},
    };
    for (const auto& c : cases) {
        // Stores the code once, before the first case that wants it, and leaves it in place for
        // the rest.
        if (c.codeSet && !std::filesystem::exists(codeFile())) storeCode("4711");
        const auto result = run(c.args, std::string(c.input));
        EXPECT_EQ(result.status, c.status) << c.what << ": " << result.err;
        EXPECT_FALSE(std::filesystem::exists(record)) << c.what;
        // Clears away a file that a failing case may have left, so that the next case is not
        // blamed for it.
        std::filesystem::remove(record);
    }
    EXPECT_TRUE(m_device->received().empty()) << "nothing may be sent";
}

TEST_F(SafeFailureTest, TheRecordRefusesWhatBackupRefuses) {
    storeCode("4711");
    const std::string profile = writeProfile();
    // Kept for comparison after the loop: two of the targets lead to the profile, and a record
    // appended there would spoil it.
    const std::string profileText = readFile(profile);
    // Links stand for the device nodes, so that a tool that wrote to them would not touch /dev.
    std::filesystem::create_symlink("/dev/null", m_files / "to-device");
    std::filesystem::create_symlink(m_files / "nothing", m_files / "dangling");
    // Opening a FIFO for writing normally blocks until a reader comes, so the tool has to look at
    // the kind of file before it opens it, or this case would hang.
    ASSERT_EQ(::mkfifo((m_files / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(m_files / "folder");
    std::filesystem::create_symlink(m_files / "folder", m_files / "to-folder");
    // The link has a different path from the profile but leads to the same file, so comparing the
    // two names as text would not catch it.
    std::filesystem::create_symlink(profile, m_files / "to-profile");
    const struct {
        std::string target;
        const char* reason;
    } cases[] = {
        {(m_files / "to-device").string(), "is a device"},
        {(m_files / "dangling").string(), "leads to no file"},
        {(m_files / "fifo").string(), "is a FIFO"},
        {(m_files / "folder").string(), "is a folder"},
        {(m_files / "to-folder").string(), "is a folder"},
        {(m_files / "no-folder" / "record.jsonl").string(), "no-folder"},
        {profile, "the profile itself"},
        {(m_files / "to-profile").string(), "the profile itself"},
        {"", "an empty file name"},
    };
    for (const auto& c : cases) {
        const auto result =
            run({"provision", "--record", c.target, "--access-code-stdin", profile}, "4711\n");
        EXPECT_EQ(result.status, 2) << c.target << ": " << result.err;
        // Each refusal must give its own reason, since status 2 alone would not show which check
        // stopped the run.
        expectOneFailureLine(result, c.reason);
    }
    EXPECT_EQ(readFile(profile), profileText);
    // Looks at the entry itself, to show that the FIFO is still there and was not replaced by a
    // regular file.
    EXPECT_EQ(std::filesystem::symlink_status(m_files / "fifo").type(),
              std::filesystem::file_type::fifo);
    EXPECT_TRUE(m_device->received().empty()) << "nothing may be sent";
}

TEST_F(SafeFailureTest, ABackupToTheLongestFileNameIsWritten) {
    // Linux file systems commonly allow 255 bytes in a name, so 250 leaves room for five more. A
    // temporary file named by adding a longer suffix to the target's name could not be created.
    const auto file = m_files / std::string(250, 'b');
    auto result = run({"backup", file.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(readFile(file).find("\"settings\""), std::string::npos);
    result = run({"backup", file.string()});  // and replaced
    EXPECT_EQ(result.status, 0) << result.err;
    // The backup itself is the one entry expected; a second would be a leftover from either of the
    // two runs.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_files))
        ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file is left";
}

// The ESC byte and the text "\x1B", a byte that is not UTF-8 and the character it is written as:
// each revision gives its own JSON string, from which its bytes come back, in --json and records.
TEST_F(SafeFailureTest, JsonKeepsEveryRevisionApart) {
    storeCode("4711");
    const std::string profile = writeProfile();
    // The first two look alike once control bytes are shown as hex, and the third would be written
    // just like the fourth if the character U+10FFFF had no marker in front. The last mixes a tab,
    // DEL and a C1 control.
    const std::string revisions[] = {
        "4.2\x1b[2J", "4.2\\x1B[2J", "4.2\xff", "4.2\xf4\x8f\xbf\xbf", "4.2\t\x7f\xc2\x9b",
    };
    std::set<std::string> infoTexts;
    std::set<std::string> recordTexts;
    for (const auto& revision : revisions) {
        m_device->setRevision(revision);
        const auto info = run({"info", "--json"});
        ASSERT_EQ(info.status, 0) << info.err;
        // The final line feed is left out, as it ends the output line and would itself count as a
        // control byte.
        for (const char c : info.out.substr(0, info.out.size() - 1)) {
            // Plain char may be signed, and bytes from 0x80 up would then be negative and wrongly
            // fail the lower bound.
            const auto byte = static_cast<unsigned char>(c);
            EXPECT_TRUE(byte >= 0x20 && byte != 0x7f) << "a raw control byte in " << info.out;
        }
        EXPECT_EQ(info.out.find("\xc2\x9b"), std::string::npos) << "a raw C1 control";
        // Parsing undoes only the JSON escapes. Characters that stand for stray bytes are still in
        // the text, and jsonTextBytes turns them back in a second step.
        const auto parsed = nlohmann::json::parse(info.out).at("revision").get<std::string>();
        EXPECT_EQ(cli::jsonTextBytes(parsed), revision);
        infoTexts.insert(parsed);

        const auto record = m_files / "record.jsonl";
        // Provisioning adds to a record file that exists, and the whole file is parsed as one JSON
        // value below, so it must hold a single line.
        std::filesystem::remove(record);
        const auto result = run(
            {"provision", "--record", record.string(), "--access-code-stdin", profile}, "4711\n");
        ASSERT_EQ(result.status, 0) << result.err;
        const auto line = readFile(record);
        const auto recorded = nlohmann::json::parse(line).at("revision").get<std::string>();
        EXPECT_EQ(cli::jsonTextBytes(recorded), revision);
        recordTexts.insert(recorded);
    }
    EXPECT_EQ(infoTexts.size(), std::size(revisions)) << "two revisions gave one string";
    EXPECT_EQ(recordTexts.size(), std::size(revisions)) << "two revisions gave one string";
}

TEST_F(SafeFailureTest, AMachineWideCodeFileThatCannotBeUsedClosesTheGateForEveryone) {
    // A private mount namespace puts the machine-wide file in /etc/xdg for the tool alone.
    if (::geteuid() != 0 || ::access("/usr/bin/unshare", X_OK) != 0 ||
        ::access("/usr/bin/setpriv", X_OK) != 0) {
        GTEST_SKIP() << "needs root, unshare and setpriv";
    }
    const auto machineCode = m_files / "machine" / "access-code";
    // Three different codes are in play: this one for the machine, the user's own, and the one a
    // later command tries to set. The runs below offer the user's own code, so a fallback to the
    // user's file would let them through and show up here.
    ASSERT_TRUE(storeAccessCode("2222", machineCode, true).ok());
    storeCode("1111");  // the user's own, which must not stand in
    const std::string file = "/etc/xdg/VornixConfTool/access-code";
    // Each run mounts a fresh tmpfs and copies the good file in, so one case's damage does not
    // reach the next. Status 99 marks a failed setup and cannot be mistaken for the 4 expected
    // from the tool.
    const std::string setup =
        "mount -t tmpfs -o mode=0755 vornix-test /etc/xdg || exit 99; "
        "mkdir -m 0755 /etc/xdg/VornixConfTool && cp " +
        machineCode.string() + " " + file + " || exit 99; ";
    // Root can read a file whatever its mode, so a file with mode 0600 is unreadable only to a
    // process that has given up root.
    const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    // Each case damages the good copy in one way and names the reason expected. In the link case
    // the link lies in a proper folder, but the file it leads to is in one with mode 0777, so the
    // tool must also check the folder behind the link. In the cost case the numbers stand in the
    // hash text itself, so they have to be judged before any hashing starts.
    const struct {
        const char* what;
        std::string spoil;
        bool readableByRootOnly;  // the code is tried as another user
        const char* reason;
    } cases[] = {
        {"empty", ": > " + file, false, "it is empty"},
        {"garbage", "echo 'not a hash' > " + file, false, "no Argon2id hash"},
        {"writable by others", "chmod 0666 " + file, false, "may write it"},
        {"another owner", "chown 65534 " + file, false, "does not belong to root"},
        {"unreadable", "chmod 0600 " + file, true, "cannot be read"},
        {"a link into a folder others may write",
         "mkdir -m 0777 /etc/xdg/open && mv " + file +
             " /etc/xdg/open/code && ln -s "
             "/etc/xdg/open/code " +
             file,
         false, "may write its folder /etc/xdg/open"},
        {"a cost that would never end",
         "echo '$argon2id$v=19$m=65536,t=4000000,p=1$6jsQvFCXgaknfhsgnNCHDw$"
         "Bfam2BjvqU/dmf9nycmEQ0GjTjIm+fIviPPgauusx4Y' > " +
             file,
         false, "more work"},
    };
    for (const auto& c : cases) {
        const std::string prefix = setup + c.spoil + " || exit 99; ";
        // Builds the command that runs the tool: a new mount namespace, then a shell that does the
        // setup and the damage as root and only afterwards runs the body. Bash puts the words
        // after the script into $0 and the arguments, so "$0" "$@" starts the tool with its own
        // command line.
        const auto shell = [&](const std::string& body) {
            return std::vector<std::string>{"/usr/bin/unshare", "-m", "--propagation", "private",
                                            "/bin/bash",        "-c", prefix + body};
        };
        auto result = runCli(
            {"set", "--access-code-stdin", "motor-speed=7"}, env(), std::string("1111\n"),
            shell(std::string("exec ") + (c.readableByRootOnly ? asNobody : "") + R"("$0" "$@")"));
        // Stops the test here, because after a failed setup the statuses below would say nothing
        // about the tool.
        ASSERT_NE(result.status, 99) << "could not set up the namespace: " << result.err;
        EXPECT_EQ(result.status, 4) << c.what << ": " << result.err;
        expectOneFailureLine(result, file + " cannot be used: ");
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << c.what << ": " << result.err;

        // A second namespace with the same damage, this time as another user. The unusable file
        // must not count as no code at all, which would let anyone set a new one.
        result = runCli({"access-code", "set"}, env(), std::string("3333\n"),
                        shell("exec " + asNobody + R"("$0" "$@")"));
        EXPECT_EQ(result.status, 4)
            << c.what << ": another user may not set a code: " << result.err;
    }
    EXPECT_TRUE(m_device->received().empty()) << "nothing may be sent";
    // The last check is made outside the namespaces, on the user's own file: neither the refused
    // runs nor the attempts to set a new code may have changed it.
    EXPECT_EQ(checkAccessCode("1111", codeFile(), {}), AccessCodeCheck::Right)
        << "the user's own code is untouched";
}

}  // namespace
}  // namespace vornix::test
