// Session recording in the serial driver, against a real pseudo-terminal: what the file holds
// after a port's life (bytes both ways, open, failed open, time-out, hang-up, close), the text
// form of the bytes, reading a file back and its transcript.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <sstream>

#include "common/PtyPair.h"
#include "common/TestSupport.h"
#include "link/SessionFile.h"
#include "link/SessionRecorder.h"
#include "link/SessionTranscript.h"
#include "link/serial.h"

namespace vornix {
namespace {

using namespace std::chrono_literals;
using test::DiagnosticCapture;
using test::PtyPair;
using test::TempDir;

// Copies by the string's length, not up to a terminator, so a frame may hold zero bytes, and a
// negative char becomes the byte 128 to 255 of the same bits.
FrameBuffer frameOf(const std::string& text) {
    return std::make_shared<std::vector<std::uint8_t>>(text.begin(), text.end());
}

// The last member is the port asked for; left absent here, so the header read back must have none
// either. The command line is compared by calling this again.
SessionRecorder::Description testDescription() {
    return {"test", {"test", "--record-session", "x"}, std::nullopt};
}

// EXPECT rather than ASSERT, as a fatal gtest assertion can't be used in a function that returns a
// value. After a failed start the caller goes on with a null recorder.
std::shared_ptr<SessionRecorder> startRecorder(const std::filesystem::path& file) {
    std::string why;
    auto recorder = SessionRecorder::start(file.string(), testDescription(), nullptr, why);
    EXPECT_TRUE(recorder) << why;
    return recorder;
}

// What the recording says, one short word per event: "open 1", "write 1 B\n\r", ...
std::vector<std::string> eventWords(const SessionLog& log) {
    std::vector<std::string> words;
    for (const SessionEvent& event : log.events) {
        std::string word = sessionEventName(event.kind);
        // Zero stands for an event that belongs to no connection: a failed open and the end come
        // out as bare words.
        if (event.connection != 0) word += " " + std::to_string(event.connection);
        // Only the data joins the word. Ports, errors and time-out counts are left out, so the
        // test checks them on the events themselves.
        if (!event.data.empty()) word += " " + event.data;
        words.push_back(word);
    }
    return words;
}

TEST(SessionRecording, APortsLifeIsRecordedInOrderWithItsBytesAndTimes) {
    const DiagnosticCapture quiet;
    const TempDir dir;
    PtyPair attached;
    attached.makeRaw();
    PtyPair pair;
    pair.makeRaw();
    // Opened before a recorder is set, so the recording starts with "attach 1" for it instead of
    // an open, and the port opened next becomes connection 2.
    auto before = SerialPort::open(attached.path());
    ASSERT_TRUE(before);

    auto recorder = startRecorder(dir.path() / "s.jsonl");
    set_session_recorder(recorder);
    auto opened = SerialPort::open(pair.path());
    ASSERT_TRUE(opened);
    std::unique_ptr<SerialPort> port = std::move(opened.value());
    // A failed open gets no connection number but is still recorded, with the path and the
    // system's error text.
    EXPECT_FALSE(SerialPort::open((dir.path() / "missing").string()));

    // Every byte value goes out and comes back.
    std::string all;
    // The 256 values include zero, line ends, the quote, the backslash and the bytes above 0x7F,
    // which are the ones a text form could damage.
    for (int value = 0; value < 256; ++value) all.push_back(static_cast<char>(value));
    ASSERT_TRUE(send_frame(*port, frameOf(all)));
    EXPECT_EQ(pair.readFromTool(all.size(), 5s), all);
    ASSERT_TRUE(pair.writeAndAwait("b,1.2\n\r"));
    // The caller gets the 5 bytes of "b,1.2" without the line end, while the recording holds what
    // came from the port: one read of all 7 bytes, "\n\r" included.
    EXPECT_EQ(read_bytes_until_byte(*port, '\n')->size(), 5u);
    // Awaited comes first, then received: these are the 6 and 2 found again in the time-out event.
    port->noteReplyTimeOut(6, 2);
    // The cable pulled: the read notices the hang-up.
    pair.closeMaster();
    // A hang-up ends this wait with true although no byte came; only the fill() after it tells by
    // its false that the port is gone.
    EXPECT_TRUE(port->waitForBytes(std::chrono::steady_clock::now() + 5s));
    EXPECT_FALSE(port->fill());
    // The port must go while the recorder is still set, or "close 2" would be missing. The older
    // port is closed after the recorder is taken away, so no "close 1" appears.
    port.reset();
    set_session_recorder(nullptr);
    before.value().reset();  // after the recording: not in it
    // Absent means that no write failed. The file is read only after this call, when its "end"
    // event is in place.
    EXPECT_EQ(recorder->finish(), std::nullopt);

    const SessionLog log = readSessionFile((dir.path() / "s.jsonl").string());
    EXPECT_EQ(log.header.program, "test");
    EXPECT_EQ(log.header.commandLine, testDescription().commandLine);
    EXPECT_FALSE(log.header.port);
    EXPECT_FALSE(log.header.started.empty());
    EXPECT_EQ(eventWords(log),
              (std::vector<std::string>{"attach 1", "open 2", "open-failed", "write 2 " + all,
                                        "read 2 b,1.2\n\r", "time-out 2", "hang-up 2", "close 2",
                                        "end"}));
    EXPECT_EQ(log.events[0].port, attached.path());
    EXPECT_EQ(log.events[1].port, pair.path());
    EXPECT_EQ(log.events[2].port, (dir.path() / "missing").string());
    EXPECT_EQ(log.events[2].error, "No such file or directory");
    // Counting from 0, event 5 is the time-out: attach, open, open-failed, write and read come
    // before it.
    EXPECT_EQ(log.events[5].awaited, 6u);
    EXPECT_EQ(log.events[5].received, 2u);
    // Equal times are allowed, as two events may fall in the same microsecond; only a step back in
    // time fails.
    for (std::size_t i = 1; i < log.events.size(); ++i) {
        EXPECT_LE(log.events[i - 1].micros, log.events[i].micros) << i;
    }
}

TEST(SessionRecording, AFileThatCannotBeWrittenIsRefusedAtTheStartAndTheDriverGoesOn) {
    const DiagnosticCapture quiet;
    const TempDir dir;
    // A folder and a path under a missing folder can't be opened for writing. /dev/full can be
    // opened, but writes to it fail for want of space, so a successful open alone must not count
    // as a start.
    for (const std::string& path :
         {dir.path().string(), (dir.path() / "no/such").string(), std::string("/dev/full")}) {
        std::string why;
        EXPECT_FALSE(SessionRecorder::start(path, testDescription(), nullptr, why)) << path;
        EXPECT_FALSE(why.empty()) << path;
    }

    // A recording that can no longer be written (here: past the process's file size limit)
    // is reported once, and the port works on as before.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with EFBIG, whose text finish() must return below.
    const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    std::atomic<int> reports{0};
    std::string why;
    // Started before the limit is lowered, so that the start succeeds and the failure comes in the
    // middle of a recording.
    auto recorder = SessionRecorder::start((dir.path() / "s.jsonl").string(), testDescription(),
                                           [&](const std::string&) { ++reports; }, why);
    ASSERT_TRUE(recorder) << why;
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the soft limit
    // again at the end without privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    PtyPair pair;
    pair.makeRaw();
    set_session_recorder(recorder);
    auto port = SerialPort::open(pair.path());
    ASSERT_TRUE(port);
    // An 'x' takes one character in the file, so the first frame's event, at over 8000, already
    // passes the 4096 limit. The two frames after it show that the port still carries everything.
    const std::string big(8000, 'x');
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(send_frame(**port, frameOf(big)));
        EXPECT_EQ(pair.readFromTool(big.size(), 5s).size(), big.size());
    }
    EXPECT_TRUE(test::waitFor([&] { return reports.load() > 0; }));
    set_session_recorder(nullptr);
    port.value().reset();
    EXPECT_EQ(recorder->finish(), std::optional<std::string>("File too large"));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Given back only after the limit is restored; the other way round, a write in between could
    // still end the process.
    std::signal(SIGXFSZ, savedSignal);
    // Counted after finish(), so a second report made by the later frames or by the finish itself
    // would show.
    EXPECT_EQ(reports.load(), 1);
}

TEST(SessionFormat, EveryByteValueSurvivesTheTextFormAndItReadsAsPlainText) {
    std::string all;
    for (int value = 0; value < 256; ++value) all.push_back(static_cast<char>(value));
    const std::string text = sessionDataText(all);
    // The file stays ASCII; a JSON parser then gives each character as UTF-8.
    EXPECT_TRUE(std::all_of(text.begin(), text.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    // The last four characters each gain a backslash, while the printable ones stay as they are.
    // The result has no quotes around it, so the line built below adds its own.
    EXPECT_EQ(sessionDataText("b,1.2\n\r\"\\"), "b,1.2\\n\\r\\\"\\\\");
    std::istringstream file(
        "{\"format\":\"vornix-session\",\"version\":1}\n"
        "{\"t\":0.5,\"event\":\"read\",\"conn\":1,\"data\":\"" +
        text + "\"}\n");
    const SessionLog log = parseSessionLog(file);
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0].data, all);
    // "t" is in seconds and is kept as whole microseconds: 0.5 becomes 500000.
    EXPECT_EQ(log.events[0].micros, 500000);
    // The three bytes are one UTF-8 character. A character stands for one byte, so a code point
    // above 0xFF can't be turned back.
    EXPECT_EQ(sessionDataBytes("\xe2\x82\xac"), std::nullopt);  // U+20AC is no byte
}

TEST(SessionFile, WhatIsNoSessionOfThisVersionIsRefusedWithItsLine) {
    const std::string header = "{\"format\":\"vornix-session\",\"version\":1}\n";
    const struct {
        std::string file;
        std::string message;
    } cases[] = {
        {"", "empty"},
        {"{\"format\":\"vornix-settings\",\"version\":1}\n", "line 1: not a session file"},
        {"{\"format\":\"vornix-session\",\"version\":2}\n", "line 1: version 2 is not known"},
        {"not json\n", "line 1: not JSON"},
        {header + "{\"t\":1,\"event\":\"sing\"}\n", "line 2: unknown event \"sing\""},
        {header + "{\"t\":-1,\"event\":\"end\"}\n", "line 2: \"t\" must be"},
        {header + "{\"t\":1,\"event\":\"read\",\"data\":\"\\u20ac\"}\n", "line 2: \"data\""},
        {header + "{\"t\":1,\"event\":\"write\"}\n", "line 2: \"data\" must be a text"},
        {header + "{\"t\":1,\"event\":\"open\"\n{\"t\":2,\"event\":\"end\"}\n", "line 2: not JSON"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.file);
        try {
            parseSessionLog(in);
            ADD_FAILURE() << "accepted: " << c.file;
        } catch (const SessionFileError& error) {
            // Looks for a part of the message, so its wording may grow around the line number and
            // the reason.
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                << error.what() << " for " << c.file;
        }
    }
    // A folder, or a file that is not there, is said as such.
    const TempDir dir;
    for (const auto& [path, message] :
         {std::pair{dir.path(), "a folder"}, std::pair{dir.path() / "none", "cannot be read"}}) {
        try {
            readSessionFile(path.string());
            ADD_FAILURE() << "read " << path;
        } catch (const SessionFileError& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
    // A last line cut short as its program ended is left out; the rest stands.
    std::istringstream cut(header + "{\"t\":1,\"event\":\"close\",\"conn\":1}\n{\"t\":2,\"ev");
    EXPECT_EQ(parseSessionLog(cut).events.size(), 1u);
}

TEST(SessionTranscript, SentAndReceivedStandInTwoColumnsWithTimesAndEscapedBytes) {
    std::istringstream file(
        "{\"format\":\"vornix-session\",\"version\":1,\"program\":\"vornix-conf\","
        "\"tool-version\":\"0.1.0\",\"started\":\"2027-01-03T06:40:00.123+01:00\","
        "\"command-line\":[\"vornix-conf\",\"--port\",\"/dev/my port\",\"get\"],"
        "\"port\":\"/dev/my port\"}\n"
        "{\"t\":0.000800,\"event\":\"open\",\"conn\":1,\"port\":\"/dev/my port\"}\n"
        "{\"t\":0.001000,\"event\":\"write\",\"conn\":1,\"data\":\"G\\n\\r\"}\n"
        "{\"t\":0.002500,\"event\":\"read\",\"conn\":1,\"data\":\"s,8\\u0000\\u00ff\\\\\\n\\r\"}\n"
        "{\"t\":1.002500,\"event\":\"time-out\",\"conn\":1,\"awaited\":6,\"received\":1}\n"
        "{\"t\":12.5,\"event\":\"hang-up\",\"conn\":1}\n"
        "{\"t\":12.6,\"event\":\"close\",\"conn\":1}\n"
        "{\"t\":12.7,\"event\":\"open-failed\",\"port\":\"/dev/my port\",\"error\":\"No such "
        "file or directory\"}\n");
    // Times get six decimals and are aligned on the point, so 12.5 reads " 12.500000". Bytes
    // without a short escape become \x and two hex digits, and a backslash is doubled. The
    // argument with a space is quoted in the command line, but the port's own line shows it bare.
    const std::vector<std::string> expected{
        "session recorded by vornix-conf 0.1.0, started 2027-01-03T06:40:00.123+01:00",
        "command line: vornix-conf --port '/dev/my port' get",
        "port asked for: /dev/my port",
        "",
        "  time (s)  sent                            received",
        "  0.000800  -- opened /dev/my port (connection 1)",
        "  0.001000  G\\n\\r",
        "  0.002500                                  s,8\\x00\\xFF\\\\\\n\\r",
        "  1.002500  -- time-out: 6 replies awaited, 1 came",
        " 12.500000  -- hang-up: the port is gone",
        " 12.600000  -- closed (connection 1)",
        " 12.700000  -- could not open /dev/my port: No such file or directory",
    };
    EXPECT_EQ(sessionTranscript(parseSessionLog(file)), expected);
}

}  // namespace
}  // namespace vornix
