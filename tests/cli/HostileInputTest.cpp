// vornix-conf under hostile input, run as a child process against the stand-in: odd backup
// targets, bad files and endless input, closed and full output streams, signals at every
// stage, text from the device that would steer a terminal, and attempts on the access code.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <nlohmann/json.hpp>

#include "common/CliFixture.h"
#include "common/PtyPair.h"
#include "device/SettingsFile.h"
#include "support/AccessCode.h"

namespace vornix::test {
namespace {

// Each test starts the tool as a child process and judges it from outside: by its exit status, its
// two output streams, the files it leaves and the requests the simulated device received. Most
// tests are a table of cases walked by one loop, so requests, faults and files left by one case
// matter to the next. Where an event has to fall in the middle of a run, the test waits for a
// request or some output that proves the moment has come, acts, and then collects the result. The
// expected status tells refused arguments or files (2) from access code failures (4) and failures
// while running (1).
std::vector<std::string> folderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives entries in no fixed order. Sorting lets two listings be compared
    // with ==, or with a literal such as {"device.json", "elsewhere.json"}.
    std::sort(names.begin(), names.end());
    return names;
}

// Puts a space after the last argument too, so that a script or an error text can be streamed
// right behind it: {"watch", "reed"} gives "watch reed ".
std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& a : args) text += a + " ";
    return text;
}

class CliHostileTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        m_files = m_config.path() / "files";
        // create_directory makes one level and does not create parents, so the configuration
        // folder has to exist by now.
        std::filesystem::create_directory(m_files);
    }
    // Scratch folder for targets and input files, one level below the configuration folder, so
    // that a listing of it shows what the test or the tool put there and nothing else.
    std::filesystem::path m_files;
};

// First the targets that must be refused, with the folder compared before and after, then the
// three that must be accepted: a link to a regular file, that file behind it, and standard output.
TEST_F(CliHostileTest, BackupReplacesOnlyARegularFileOrANewName) {
    // Each target is made in a private folder: links stand for the device nodes, so that even
    // a tool that replaced them would not touch /dev.
    std::filesystem::create_symlink("/dev/full", m_files / "to-device");
    // Unlike /dev/full, the null device takes every write without an error, so a tool that merely
    // wrote to it would seem to succeed. Only a look at the file type can refuse it.
    std::filesystem::create_symlink("/dev/null", m_files / "to-null");
    ASSERT_EQ(::mkfifo((m_files / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(m_files / "folder");
    std::filesystem::create_symlink(m_files / "folder", m_files / "to-folder");
    // The name "nothing" is never created. The link itself exists and is listed, but following it
    // finds no file.
    std::filesystem::create_symlink(m_files / "nothing", m_files / "dangling");
    // The temporary stream is closed at the end of the statement, so the content is in the file
    // before a child process looks at it.
    std::ofstream(m_files / "plain-file") << "not a folder";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (m_files / "socket").string();
    // sun_path is a fixed array. Strictly less leaves at least one byte after the path, and
    // address{} has already set it to zero, which ends the string.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    // bind() is what creates the socket's entry in the folder. Nothing listens on it, because the
    // test needs only its file type.
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Taken after the last target is made and before the first run. "missing-folder" is not in it,
    // so a tool that created the parent folder would be noticed.
    const auto before = folderEntries(m_files);

    // "to-folder" expects the same words as "folder": the type reported is that of the file a link
    // leads to. The last two rows expect the system's own error texts, for a parent that is absent
    // and one that is a regular file.
    const struct {
        std::string file;
        const char* messagePart;
    } refused[] = {
        {(m_files / "to-device").string(), "is a device"},
        {(m_files / "to-null").string(), "is a device"},
        {(m_files / "fifo").string(), "is a FIFO"},
        {(m_files / "socket").string(), "is a socket"},
        {(m_files / "folder").string(), "is a folder"},
        {(m_files / "to-folder").string(), "is a folder"},
        {(m_files / "dangling").string(), "leads to no file"},
        {"", "an empty file name"},
        {(m_files / "missing-folder" / "b.json").string(), "No such file or directory"},
        {(m_files / "plain-file" / "b.json").string(), "Not a directory"},
    };
    for (const auto& c : refused) {
        const auto result = run({"backup", c.file});
        EXPECT_EQ(result.status, 2) << c.file << ": " << result.err;
        EXPECT_EQ(result.out, "") << c.file;
        expectOneFailureLine(result, c.messagePart);
    }
    ::close(sock);
    EXPECT_TRUE(m_device->received().empty()) << "refused before any port is opened";
    EXPECT_EQ(folderEntries(m_files), before) << "nothing replaced, nothing left behind";
    // The listing compares names only, and a regular file moved over the link would keep the name.
    // These two lines check the types as well.
    EXPECT_TRUE(std::filesystem::is_symlink(m_files / "to-device"));
    EXPECT_TRUE(std::filesystem::is_fifo(m_files / "fifo"));

    // A link to a regular file: the file gets the backup, the link stays a link.
    std::ofstream(m_files / "real.json") << "older backup";
    // 0640 is neither 0600, the usual mode of a temporary file, nor 0644, the usual mode of a new
    // file under umask 022, so the check of the mode further down cannot pass by chance.
    std::filesystem::permissions(m_files / "real.json", std::filesystem::perms(0640));
    // A relative link target is resolved from the folder that holds the link, not from the working
    // directory of the tool.
    std::filesystem::create_symlink("real.json", m_files / "current.json");
    auto result = run({"backup", (m_files / "current.json").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(std::filesystem::is_symlink(m_files / "current.json"));
    EXPECT_EQ(nlohmann::json::parse(readFile(m_files / "real.json"))["format"], "vornix-settings");
    EXPECT_EQ(std::filesystem::status(m_files / "real.json").permissions(),
              std::filesystem::perms(0640))
        << "a replaced file keeps its mode";

    // "-" is standard output, not a file named "-".
    result = run({"backup", "-"});
    ASSERT_EQ(result.status, 0) << result.err;
    // parse() throws on text before or after the document, so this also shows that no message is
    // mixed into the output.
    EXPECT_EQ(nlohmann::json::parse(result.out)["format"], "vornix-settings");
}

// The old backup is written once, ahead of the loop, so each later signal also meets a file that
// has survived the earlier ones.
TEST_F(CliHostileTest, ASignalDuringABackupLeavesNoTemporaryFile) {
    // The settings read never gets an answer, so the signal comes while the tool waits for it.
    m_device->setFault('G', Fault::Silent);
    const auto file = m_files / "device.json";
    std::ofstream(file) << "older backup";
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        // A 'G' from the pass before must not count as this one's, or the signal could be sent
        // before the tool has asked for the settings.
        m_device->clearReceived();
        CliProcess backup({"backup", file.string()}, env());
        ASSERT_TRUE(m_device->waitForRequest('G', 15s)) << "signal " << signalNumber;
        backup.signal(signalNumber);
        const auto result = backup.wait(10s);
        // The shell's convention for an end by signal: SIGINT (2) gives 130, SIGTERM (15) gives
        // 143 and SIGHUP (1) gives 129.
        EXPECT_EQ(result.status, 128 + signalNumber) << result.err;
        EXPECT_EQ(folderEntries(m_files), std::vector<std::string>{"device.json"})
            << "signal " << signalNumber;
        EXPECT_EQ(readFile(file), "older backup");
    }
}

// The target is looked at again just before the backup replaces it: what another program put
// in its place while the settings were read (a link, a FIFO, a device node) stays as it is.
TEST_F(CliHostileTest, ATargetSwappedDuringTheBackupIsNotReplaced) {
    enum class Swap { Link, Fifo, DeviceNode };
    const auto file = m_files / "device.json";
    const auto elsewhere = m_files / "elsewhere.json";
    for (const Swap swap : {Swap::Link, Swap::Fifo, Swap::DeviceNode}) {
        // A failure names the case by its number: 0 is Link, 1 is Fifo, 2 is DeviceNode.
        SCOPED_TRACE(static_cast<int>(swap));
        // The null device's numbers, made in the private folder; only where nodes may be made.
        const auto makeNode = [&] {
            return ::mknod(file.c_str(), S_IFCHR | 0600, ::makedev(1, 3));
        };
        if (swap == Swap::DeviceNode) {
            // A trial run, since making a device node needs a privilege the test may lack.
            // DeviceNode is the last value in the loop, so skipping it costs no other case.
            if (makeNode() != 0) {
                std::cerr << "no device node case: " << std::strerror(errno) << "\n";
                continue;
            }
            // The trial node has to go before the next step, or "older backup" would be written
            // into the device instead of a new regular file.
            std::filesystem::remove(file);
        }
        std::ofstream(file) << "older backup";
        std::ofstream(elsewhere) << "someone else's";
        m_device->clearReceived();
        // The span in which the target is swapped: the settings still come in time.
        m_device->setReplyDelayFor('G', testTiming().replyTimeout * 4 / 5);
        CliProcess backup({"backup", file.string()}, env());
        // The tool's first look at the target comes before it opens a port, as the refusals with
        // no request received show. Once 'G' has arrived that look is over, and the reply is still
        // held back for four fifths of the timeout: with a timeout of 1 s, the swap would have 800
        // ms.
        ASSERT_TRUE(m_device->waitForRequest('G', 15s));
        // The old name must be free first, because create_symlink, mkfifo and mknod all fail on a
        // name that exists.
        std::filesystem::remove(file);
        std::filesystem::file_type swapped = std::filesystem::file_type::symlink;
        switch (swap) {
            case Swap::Link:
                // A link to a regular file is accepted when it is there from the start, as with
                // current.json above. Here it is refused because it appeared after the first look,
                // and following it would overwrite somebody else's file.
                std::filesystem::create_symlink(elsewhere, file);
                break;
            case Swap::Fifo:
                ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
                swapped = std::filesystem::file_type::fifo;
                break;
            case Swap::DeviceNode:
                ASSERT_EQ(makeNode(), 0) << std::strerror(errno);
                swapped = std::filesystem::file_type::character;
                break;
        }
        const auto result = backup.wait(30s);
        // Status 1, not the 2 of a target refused at the start: the argument was fine when the
        // command began, and the write is what failed.
        EXPECT_EQ(result.status, 1) << result.err;
        // Refused at the write, after the settings came: not a failed read.
        expectOneFailureLine(result, "cannot write " + file.string() + ": the target is");
        EXPECT_NE(result.err.find("not a regular file now"), std::string::npos) << result.err;
        // symlink_status does not follow links. status() would report the file behind the link,
        // and the Link case could not be told from a replaced target.
        EXPECT_EQ(std::filesystem::symlink_status(file).type(), swapped) << "replaced";
        EXPECT_EQ(readFile(elsewhere), "someone else's");
        EXPECT_EQ(folderEntries(m_files),
                  (std::vector<std::string>{"device.json", "elsewhere.json"}))
            << "no temporary file is left";
        // Without this the next pass would open the swapped entry: writing "older backup" through
        // the link would change elsewhere.json, and opening a FIFO for writing blocks until a
        // reader comes.
        std::filesystem::remove(file);
    }
    m_device->clearFaults();
}

TEST_F(CliHostileTest, WatchAndMotorTestEndOnSigintAndSigterm) {
    m_device->setMotorPace(200ms, 1000);  // a motor test far longer than the test
    const struct {
        std::vector<std::string> args;
        int signalNumber;
    } cases[] = {
        {{"watch", "reed"}, SIGINT},
        {{"watch", "reed"}, SIGTERM},
        {{"motor-test"}, SIGINT},
        {{"motor-test"}, SIGTERM},
    };
    for (const auto& c : cases) {
        CliProcess process(c.args, env());
        // The first whole line shows that the command is past its start and at work. A signal sent
        // earlier could arrive before the tool is ready to handle it.
        ASSERT_TRUE(waitFor([&] { return process.out().find('\n') != std::string::npos; }, 15s))
            << joined(c.args);
        process.signal(c.signalNumber);
        const auto result = process.wait(10s);
        EXPECT_EQ(result.status, 128 + c.signalNumber) << joined(c.args) << result.err;
        // Being interrupted is how these commands are meant to end, so no failure line is
        // expected, although the status is not 0.
        EXPECT_EQ(result.err, "") << joined(c.args);
    }
}

TEST_F(CliHostileTest, TheTerminalEchoesAgainWhenInterruptedAtTheHiddenPrompt) {
    storeCode("4711");
    // The first row types a byte instead of sending a signal. The terminal driver turns Ctrl-C
    // into SIGINT, which works only if hiding the code switches off the echo but leaves signal
    // characters on.
    const struct {
        const char* how;
        std::string typed;  // Ctrl-C typed at the terminal
        int signalNumber;   // or a signal sent
    } cases[] = {
        {"Ctrl-C", "\x03", 0},
        {"SIGTERM", "", SIGTERM},
        {"SIGHUP", "", SIGHUP},
    };
    for (const auto& c : cases) {
        auto set = CliProcess::withTerminal({"set", "motor-speed=9"}, env());
        ASSERT_TRUE(waitFor([&] {
            return set->terminalOutput().find("Access code") != std::string::npos;
        })) << c.how;
        // The prompt is already on the screen here, so echo has to be switched off before the
        // prompt is written. In the other order a fast typist's first characters could show.
        ASSERT_FALSE(set->terminalEchoes()) << c.how << ": echo is off at the prompt";
        if (!c.typed.empty()) set->typeOnTerminal(c.typed);
        if (c.signalNumber != 0) set->signal(c.signalNumber);
        const auto result = set->wait(10s);
        // The Ctrl-C row has signalNumber 0, so SIGINT stands in for it and the expected status is
        // 130.
        EXPECT_EQ(result.status, 128 + (c.signalNumber != 0 ? c.signalNumber : SIGINT)) << c.how;
        // Echo is a setting of the terminal, not of the process. It outlives the tool, which
        // therefore has to restore it before it ends.
        EXPECT_TRUE(set->terminalEchoes()) << c.how;
    }
    EXPECT_TRUE(commandRequests().empty());
}

TEST_F(CliHostileTest, AWriteErrorOnStandardOutputIsAFailure) {
    // In the scripts "$0" is the tool and "$@" its arguments, so no argument is split or expanded
    // again. /dev/full opens normally and fails each write for lack of space, while >&- starts the
    // tool with descriptor 1 closed, so that a write fails as a bad descriptor. Buffered output
    // may meet the error only at the last flush, which is why short outputs such as --help are in
    // the table.
    const struct {
        std::vector<std::string> args;
        const char* script;
        const char* messagePart;
    } cases[] = {
        {{"get", "--json"}, R"("$0" "$@" > /dev/full)", "write error: No space left on device"},
        {{"info"}, R"("$0" "$@" > /dev/full)", "write error: No space left on device"},
        {{"backup", "-"}, R"("$0" "$@" > /dev/full)", "write error: No space left on device"},
        {{"--help"}, R"("$0" "$@" > /dev/full)", "write error: No space left on device"},
        {{"get"}, R"("$0" "$@" >&-)", "write error: Bad file descriptor"},
        {{"ports"}, R"("$0" "$@" >&-)", "write error: Bad file descriptor"},
        // stdout closed must not hand its number to the port
        {{"info"}, R"("$0" "$@" >&-)", "write error: Bad file descriptor"},
    };
    for (const auto& c : cases) {
        const auto result = runCli(c.args, env(), std::nullopt, inShell(c.script));
        EXPECT_EQ(result.status, 1) << joined(c.args) << c.script;
        expectOneFailureLine(result, c.messagePart);
    }
    // A newly opened file gets the lowest free descriptor. With 1 closed, the port could become
    // standard output, and the text of "info" would go to the device. The loop above never clears
    // the received frames, so those of all the rows are checked here.
    for (const auto& frame : m_device->received()) {
        EXPECT_NE(frame.bytes.find("\n\r"), std::string::npos) << "only requests reach the device";
    }
}

TEST_F(CliHostileTest, WatchEndsSoonAfterItsReaderGoesAway) {
    // head leaves after one line, and PIPESTATUS[0] passes on the status of the tool instead of
    // that of head. An ignored SIGPIPE is inherited by the tool, while the default action would
    // kill it with 128 + 13 = 141. Both rows expect 1 and a message, so the outcome must not
    // depend on what the parent process had set.
    const struct {
        const char* sigpipe;
        const char* script;
    } cases[] = {
        {"default", R"("$0" "$@" | head -1; exit ${PIPESTATUS[0]})"},
        {"ignored", R"(trap '' PIPE; "$0" "$@" | head -1; exit ${PIPESTATUS[0]})"},
    };
    for (const auto& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        const auto result = runCli({"watch", "ir"}, env(), std::nullopt, inShell(c.script));
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(result.status, 1) << c.sigpipe << ": " << result.err;
        EXPECT_EQ(result.outLines().size(), 1u) << c.sigpipe;
        expectOneFailureLine(result, "write error");
        // One reading and the connection take well under a second; a tool that waited for a
        // write to fail would need the next reading too (generous bound for a busy machine).
        EXPECT_LT(took, 10s) << c.sigpipe;
        // Exactly one reading was requested: the tool has to notice the closed pipe by itself,
        // between readings.
        EXPECT_EQ(countRequests('N'), 1u) << c.sigpipe << ": no read after the reader left";
        // The count starts from zero again for the second row, which expects exactly one request
        // as well.
        m_device->clearReceived();
    }
}

TEST_F(CliHostileTest, EndlessStandardInputIsNotReadWithoutEnd) {
    storeCode("4711");
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"set", "--access-code-stdin", "motor-speed=1"}, 4},
        {{"restore", "--access-code-stdin", "/dev/zero"}, 2},
        {{"access-code", "set"}, 2},
    };
    for (const auto& c : cases) {
        // The two sources fail differently. /dev/zero never yields a line end, so only a limit on
        // the length stops the read, while random bytes soon contain a line feed and give a short
        // line of garbage.
        for (const char* source : {"/dev/zero", "/dev/urandom"}) {
            // exec puts the tool in the place of the shell, so the status is the tool's own and no
            // shell is left behind holding the input open.
            const auto result = runCli(c.args, env(), std::nullopt,
                                       inShell(std::string(R"(exec "$0" "$@" < )") + source));
            EXPECT_EQ(result.status, c.status) << joined(c.args) << source;
            expectOneFailureLine(result);
        }
    }
    EXPECT_TRUE(m_device->received().empty());
}

TEST_F(CliHostileTest, AFileArgumentThatIsATerminalOrDeviceIsRefusedNotReadForever) {
    storeCode("4711");
    const PtyPair terminal;  // nobody ever types into it
    // Some rows name the terminal directly and some through this link, so the check has to follow
    // links before it looks at the type.
    std::filesystem::create_symlink(terminal.path(), m_files / "to-terminal");
    const std::string linked = (m_files / "to-terminal").string();
    // The same terminal is "a terminal" to the commands that read settings or limits and "a
    // device" to replay and records, which refuse /dev/zero in the same words.
    const struct {
        std::vector<std::string> args;
        const char* messagePart;
    } cases[] = {
        {{"motor-test", "--limits", terminal.path()}, "is a terminal"},
        {{"restore", "--access-code-stdin", linked}, "is a terminal"},
        {{"diff", terminal.path()}, "is a terminal"},
        {{"provision", "--access-code-stdin", linked}, "is a terminal"},
        {{"replay", linked}, "is a device"},
        {{"records", terminal.path()}, "is a device"},
        {{"records", "/dev/zero"}, "is a device"},
    };
    for (const auto& c : cases) {
        // The right code is supplied, so a refusal can only be about the file. The commands that
        // do not ask for a code leave the line unread.
        const auto result = run(c.args, "4711\n");
        EXPECT_EQ(result.status, 2) << joined(c.args) << result.err;
        expectOneFailureLine(result, c.messagePart);
    }
    EXPECT_TRUE(m_device->received().empty());
}

TEST_F(CliHostileTest, RestoreRefusesWhatTheJsonLibraryWouldLetThrough) {
    storeCode("4711");
    const std::string head = R"({"format":"vornix-settings","version":1,"settings":{)";
    // The other five settings, all valid, so that the text around them is the only thing wrong.
    // Since head opens two objects, each document ends with "}}".
    const std::string five =
        R"("neg-rotation":2,"cycle-timeout":3,"motor-speed":4,"current-limit":5,"ir-detection":6)";
    // -0, 1.0 and 7e0 would turn into the whole numbers 0, 1 and 7 once converted, and 1e400 is
    // beyond the range of a double (about 1.8e308). For a key given twice the library keeps the
    // last value, here 2, and it skips a byte-order mark, so the tool has to catch both itself.
    const struct {
        std::string text;
        const char* messagePart;
    } cases[] = {
        {head + R"("pos-rotation":1e400,)" + five + "}}", "'pos-rotation'"},
        {head + R"("pos-rotation":-0,)" + five + "}}", "'pos-rotation'"},
        {head + R"("pos-rotation":1.0,)" + five + "}}", "'pos-rotation'"},
        {head + R"("pos-rotation":7e0,)" + five + "}}", "'pos-rotation'"},
        {head + R"("pos-rotation":1,"pos-rotation":2,)" + five + "}}",
         "\"pos-rotation\" is given twice"},
        {"\xEF\xBB\xBF" + head + R"("pos-rotation":1,)" + five + "}}", "byte-order mark"},
        {head + R"("pos-rotation":1,)" + five + "}}\n{}", "trailing data"},
    };
    const auto file = m_files / "restore.json";
    for (const auto& c : cases) {
        std::ofstream(file, std::ios::trunc) << c.text;
        const auto result = run({"restore", "--access-code-stdin", file.string()}, "4711\n");
        EXPECT_EQ(result.status, 2) << c.text << result.err;
        expectOneFailureLine(result, c.messagePart);
    }
    // Here restore goes by size, not by type: it stops at the limit of 64 KiB, whether the bytes
    // are all zero or random.
    for (const char* endless : {"/dev/zero", "/dev/urandom"}) {
        const auto result = run({"restore", "--access-code-stdin", endless}, "4711\n");
        EXPECT_EQ(result.status, 2) << endless;
        expectOneFailureLine(result, "larger than 64 KiB");
    }
    EXPECT_TRUE(m_device->received().empty());
}

TEST_F(CliHostileTest, SetAndRestoreStopAtTheFirstLossAndSendNothingToADeviceFoundAgain) {
    storeCode("4711");
    const auto file = m_files / "restore.json";
    // The constructor's order is not that of the file. The expected output of the restore row
    // shows which is which: current-limit 5, ir-detection 6, pos-rotation 1, neg-rotation 2,
    // motor-speed 4, cycle-timeout 3.
    std::ofstream(file) << formatSettingsFile({"", "", SettingsData(5, 6, 1, 2, 4, 3)});
    // Three outcomes are kept apart: "saved" means the echo came, "not confirmed" means the
    // request went out but no echo did, so the device may hold either value, and "not sent" means
    // it never left the tool.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"set", "pos-rotation=4", "neg-rotation=5", "cycle-timeout=6"},
         "pos-rotation=4 saved\nneg-rotation=5 not confirmed\ncycle-timeout=6 not sent\n"},
        // The loss cuts off the last save: nothing is left unsent, but the loss is still said.
        {{"set", "pos-rotation=4", "neg-rotation=5"},
         "pos-rotation=4 saved\nneg-rotation=5 not confirmed\n"},
        {{"restore", "--access-code-stdin", file.string()},
         "pos-rotation=1 saved\nneg-rotation=2 not confirmed\ncycle-timeout=3 not "
         "sent\nmotor-speed=4 not sent\n"
         "current-limit=5 not sent\nir-detection=6 not sent\n"},
    };
    for (const auto& c : cases) {
        // The cable is pulled while the second save waits for its echo, and put back at once:
        // the scan may find the device again, but the command began on the old connection.
        m_device->replug();
        m_device->clearFaults();
        // 'L' is the save of neg-rotation, second in every row, so pos-rotation is saved normally
        // and the loss always strikes the second setting.
        m_device->setFault('L', Fault::Silent);
        m_device->clearReceived();
        // Only the restore row reads this code. The two set rows change no advanced setting and so
        // need none.
        CliProcess process(c.args, env(), std::string("4711\n"));
        // Pulling the cable before 'L' has arrived could turn "not confirmed" into "not sent".
        ASSERT_TRUE(m_device->waitForRequest('L', 15s)) << joined(c.args);
        m_device->unplug();
        m_device->replug();
        const auto result = process.wait(20s);
        EXPECT_EQ(result.status, 1) << joined(c.args) << result.err;
        EXPECT_EQ(result.out, c.out) << joined(c.args);
        expectOneFailureLine(result, "device lost");
        // The saves that follow 'L' in a restore. If one arrived, the tool would have gone on over
        // the new connection.
        for (const char later : {'T', 'S', 'C', 'I'}) {
            EXPECT_EQ(countRequests(later), 0u) << joined(c.args) << ": " << later << " was sent";
        }
    }
}

TEST_F(CliHostileTest, TextFromTheDeviceOrAPortNameIsNeverWrittenRaw) {
    // A revision that would retitle the terminal and forge a line, and a port name with a line
    // feed (listed before the stand-in's own link, so the scan connects through it).
    m_device->setRevision("4.2\x1b]0;owned\x07\r\x1b[2Kforged\xff\xc2\x9b");
    const auto oddPort = m_ports.path() / "cu.Vornix-a\nb";
    std::filesystem::create_symlink(m_device->slavePath(), oddPort);
    // Each unsafe byte is shown as \x and two capital hex digits. The line feed becomes \x0A, and
    // the "b" after it belongs to the name.
    const std::string shownPort = (m_ports.path() / "cu.Vornix-a\\x0Ab").string();

    auto result = run({"info"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto lines = result.outLines();
    // A raw line feed in the port name would make this five lines.
    ASSERT_EQ(lines.size(), 4u) << result.out;
    EXPECT_EQ(lines[0], "port: " + shownPort);
    // Bytes above 0x7F are escaped too. \xC2\x9B is valid UTF-8 for the control character U+009B,
    // which some terminals treat like ESC [, so checking for ESC alone would not be enough.
    EXPECT_EQ(lines[1], "revision: 4.2\\x1B]0;owned\\x07\\x0D\\x1B[2Kforged\\xFF\\xC2\\x9B");

    result = run({"ports"});
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(result.outLines().at(0), shownPort);

    result = run({"backup"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos);

    // A message that quotes a file name stays one line.
    result = run({"restore", (m_files / "no\nsuch\x1b[1A").string()});
    EXPECT_EQ(result.status, 2);
    expectOneFailureLine(result, "no\\x0Asuch\\x1B[1A");

    result = run({"-v", "info"});
    EXPECT_EQ(result.err.find('\x1b'), std::string::npos) << "log lines quote the device safely";
}

TEST_F(CliHostileTest, TheAccessCodeIsNeverEchoed) {
    // A code given as an argument is refused, since other users can often see the arguments of a
    // process. The message must not quote the argument it refuses.
    auto result = run({"access-code", "set", "4711"});
    EXPECT_EQ(result.status, 2);
    expectOneFailureLine(result);
    EXPECT_EQ(result.err.find("4711"), std::string::npos) << result.err;

    storeCode("4711");
    auto set = CliProcess::withTerminal({"set", "--access-code-stdin", "motor-speed=9"}, env());
    // Typing before echo is off would make the terminal driver itself show the code, and the last
    // check would fail because of the test's own haste.
    ASSERT_TRUE(waitFor([&] { return !set->terminalEchoes(); })) << "stdin is read without echo";
    set->typeOnTerminal("4711\n");
    result = set->wait();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(set->terminalOutput().find("4711"), std::string::npos) << "echoed";
}

TEST_F(CliHostileTest, AWrongCodeCostsASecond) {
    storeCode("4711");
    const auto started = std::chrono::steady_clock::now();
    const auto result = run({"set", "--access-code-stdin", "motor-speed=1"}, "1234\n");
    EXPECT_EQ(result.status, 4);
    // Only a lower bound is checked, so a slow machine cannot make the test fail.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_TRUE(m_device->received().empty());
}

TEST_F(CliHostileTest, AMachineWideCodeRulesAndOnlyRootChangesIt) {
    // A private mount namespace puts a machine-wide code in /etc/xdg for the tool alone.
    if (::geteuid() != 0 || ::access("/usr/bin/unshare", X_OK) != 0 ||
        ::access("/usr/bin/setpriv", X_OK) != 0) {
        GTEST_SKIP() << "needs root, unshare and setpriv";
    }
    const auto machineCode = m_files / "machine" / "access-code";
    ASSERT_TRUE(storeAccessCode("2222", machineCode, true).ok());
    // The user's code differs from the machine-wide one, so the code that opens tells which file
    // was consulted.
    storeCode("1111");
    // The tmpfs covers /etc/xdg only inside the namespace and goes away with its last process. The
    // tool meets a copy of machineCode, so a change it makes cannot reach the original. Status 99
    // marks a failed set-up, apart from the statuses expected of the tool.
    const std::string setup =
        "mount -t tmpfs -o mode=0755 vornix-test /etc/xdg || exit 99; "
        "mkdir -m 0755 /etc/xdg/VornixConfTool && cp " +
        machineCode.string() + " /etc/xdg/VornixConfTool/access-code || exit 99; ";
    const std::vector<std::string> setMotor = {"set", "--access-code-stdin", "motor-speed=7"};
    // The third row gives up root only after the mount, which needs it. In the last row echo feeds
    // the first command through a pipe of its own, so the case's input is left for the second, and
    // && runs that one only if the code was replaced.
    const struct {
        const char* what;
        std::string body;
        std::vector<std::string> args;
        const char* input;
        int status;
    } cases[] = {
        {"the user's own code no longer opens", R"(exec "$0" "$@")", setMotor, "1111\n", 4},
        {"the machine-wide code opens", R"(exec "$0" "$@")", setMotor, "2222\n", 0},
        {"another user may not change it",
         R"(exec setpriv --reuid=65534 --regid=65534 --clear-groups "$0" "$@")",
         {"access-code", "set"},
         "3333\n",
         4},
        {"root replaces it", R"(echo 3333 | "$0" access-code set && exec "$0" "$@")", setMotor,
         "3333\n", 0},
    };
    for (const auto& c : cases) {
        // Every case gets a new namespace and a fresh copy of the code 2222, so the rows do not
        // depend on their order. Private propagation keeps the mount from spreading to the rest of
        // the system.
        const auto result = runCli(c.args, env(), std::string(c.input),
                                   {"/usr/bin/unshare", "-m", "--propagation", "private",
                                    "/bin/bash", "-c", setup + c.body});
        ASSERT_NE(result.status, 99) << "could not set up the namespace: " << result.err;
        EXPECT_EQ(result.status, c.status) << c.what << ": " << result.err;
        if (c.status == 4) expectOneFailureLine(result);
    }
    EXPECT_EQ(checkAccessCode("2222", {}, machineCode), AccessCodeCheck::Right)
        << "the real one is untouched";
}

TEST_F(CliHostileTest, ACodeFileOthersMayWriteIsIgnoredWithAWarning) {
    storeCode("4711");
    std::filesystem::permissions(codeFile(), std::filesystem::perms(0666));
    const auto result = run({"set", "--access-code-stdin", "motor-speed=7"}, "4711\n");
    // The code given is the right one. With its file ignored no code is configured, and an
    // advanced setting then stays locked instead of becoming free for all.
    EXPECT_EQ(result.status, 4);
    // Compared as a whole because two lines are expected, the warning first and then the failure
    // it leads to.
    EXPECT_EQ(result.err,
              "vornix-conf: warning: ignoring the access code in " + codeFile().string() +
                  ": others than its owner may write it\n"
                  "vornix-conf: no access code is configured (set one with: vornix-conf "
                  "access-code set)\n");
    EXPECT_TRUE(m_device->received().empty());
}

TEST_F(CliHostileTest, AnAdvancedSettingAnywhereNeedsTheCode) {
    storeCode("4711");
    // The advanced settings are motor-speed, current-limit and ir-detection. They stand first, in
    // the middle and last among plain ones, and then several together, so a check of only one
    // position would be caught.
    const std::vector<std::vector<std::string>> cases = {
        {"motor-speed=1", "pos-rotation=2", "neg-rotation=3"},
        {"pos-rotation=2", "current-limit=5", "neg-rotation=3"},
        {"pos-rotation=2", "neg-rotation=3", "ir-detection=4"},
        {"cycle-timeout=9", "ir-detection=4", "current-limit=5", "motor-speed=1"},
    };
    for (const auto& assignments : cases) {
        std::vector<std::string> args = {"set", "--access-code-stdin"};
        args.insert(args.end(), assignments.begin(), assignments.end());
        // No code on stdin: a gate that missed the advanced one would go on and save.
        const auto result = run(args, std::string());
        EXPECT_EQ(result.status, 4) << joined(assignments);
    }
    // A restored file always holds the advanced ones, in whatever order it lists them.
    const auto file = m_files / "restore.json";
    // The same six settings twice, with motor-speed first and then last.
    for (
        const char* settings :
        {R"("motor-speed":4,"pos-rotation":1,"neg-rotation":2,"cycle-timeout":3,"current-limit":5,"ir-detection":6)",
         R"("pos-rotation":1,"neg-rotation":2,"cycle-timeout":3,"current-limit":5,"ir-detection":6,"motor-speed":4)"}) {
        std::ofstream(file, std::ios::trunc)
            << R"({"format":"vornix-settings","version":1,"settings":{)" << settings << "}}";
        const auto result = run({"restore", "--access-code-stdin", file.string()}, "");
        EXPECT_EQ(result.status, 4) << settings;
    }
    EXPECT_TRUE(m_device->received().empty()) << "nothing is sent without the code";

    // Without an advanced one no code is asked for.
    const auto result = run({"set", "pos-rotation=2", "neg-rotation=3", "cycle-timeout=9"});
    EXPECT_EQ(result.status, 0) << result.err;
}

}  // namespace
}  // namespace vornix::test
