// Session recording and replay as a support engineer uses them: vornix-conf run with
// --record-session against the stand-in (faults included), the file it leaves, its transcript
// (vornix-conf replay) and the recorded device played back by the replay stand-in.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/CliFixture.h"
#include "link/SessionFile.h"

namespace vornix::test {
namespace {

using Json = nlohmann::json;

// Every byte of one direction, in the order recorded.
std::string recordedBytes(const SessionLog& log, SessionEventKind kind) {
    std::string bytes;
    for (const auto& event : log.events) {
        if (event.kind == kind) bytes += event.data;
    }
    return bytes;
}

class SessionRecordTest : public CliTest {
protected:
    std::filesystem::path sessionFile() const { return m_config.path() / "session.jsonl"; }

    std::string receivedByDevice() const {
        std::string bytes;
        for (const auto& frame : m_device->received()) bytes += frame.bytes;
        return bytes;
    }
};

TEST_F(SessionRecordTest, ARecordingHoldsEveryByteOfTheCommandAndChangesNothingItDoes) {
    const auto plain = run({"get"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    m_device->clearReceived();
    const std::vector<std::string> args{"--record-session", sessionFile().string(), "get"};
    const auto recorded = run(args);
    EXPECT_EQ(recorded.status, plain.status);
    EXPECT_EQ(recorded.out, plain.out);
    EXPECT_EQ(recorded.err, "");

    const std::string text = readFile(sessionFile());
    const Json first = Json::parse(text.substr(0, text.find('\n')));
    EXPECT_EQ(first["format"], "vornix-session");
    EXPECT_EQ(first["version"], 1);
    EXPECT_EQ(first["program"], "vornix-conf");
    EXPECT_FALSE(first["tool-version"].get<std::string>().empty());
    EXPECT_FALSE(first["started"].get<std::string>().empty());
    EXPECT_EQ(first["command-line"].size(), args.size() + 1);
    EXPECT_EQ(first["command-line"][3], "get");

    const SessionLog log = readSessionFile(sessionFile().string());
    EXPECT_EQ(recordedBytes(log, SessionEventKind::Write), receivedByDevice());
    ASSERT_GE(log.events.size(), 4u);
    EXPECT_EQ(log.events.front().kind, SessionEventKind::Open);
    EXPECT_EQ(log.events.front().port, m_device->portPath());
    EXPECT_EQ(log.events.back().kind, SessionEventKind::End);
    EXPECT_EQ(log.events[log.events.size() - 2].kind, SessionEventKind::Close);
    const std::string replies = recordedBytes(log, SessionEventKind::Read);
    EXPECT_NE(replies.find("b,4.2-test\n\r"), std::string::npos) << replies;
    EXPECT_NE(replies.find("s,80\n\r"), std::string::npos) << replies;
}

TEST_F(SessionRecordTest, TheTranscriptShowsTheSessionLineByLine) {
    ASSERT_EQ(run({"--record-session", sessionFile().string(), "info"}).status, 0);
    const auto result = run({"replay", sessionFile().string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto lines = result.outLines();
    ASSERT_GE(lines.size(), 9u) << result.out;
    EXPECT_EQ(lines[0].rfind("session recorded by vornix-conf ", 0), 0u) << lines[0];
    EXPECT_NE(lines[1].find("--record-session " + sessionFile().string() + " info"),
              std::string::npos)
        << lines[1];
    // The revision read and its reply, each with its time, in the sent and received columns.
    const auto has = [&](const std::string& tail) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.size() > tail.size() &&
                   line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
        });
    };
    EXPECT_TRUE(has("  B\\n\\r")) << result.out;
    EXPECT_TRUE(has(std::string(32, ' ') + "b,4.2-test\\n\\r")) << result.out;
    EXPECT_TRUE(has("-- opened " + m_device->portPath() + " (connection 1)")) << result.out;
    EXPECT_TRUE(has("-- end of the recording")) << result.out;
    EXPECT_TRUE(m_device->received().size() >= 2u);

    // Not a session file: a usage error naming the file and the line.
    const auto settings = m_config.path() / "settings.json";
    std::ofstream(settings) << "{\"format\":\"vornix-settings\",\"version\":1}\n";
    const auto refused = run({"replay", settings.string()});
    EXPECT_EQ(refused.status, 2);
    expectOneFailureLine(refused, settings.string() + ": line 1: not a session file");
}

TEST_F(SessionRecordTest, ARecordingThatCannotBeWrittenIsReportedAndTheCommandGoesOn) {
    const auto plain = run({"motor-test"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const struct {
        std::string file;
        std::vector<std::string> wrapper;
        std::string message;
    } cases[] = {
        {m_config.path().string(), {}, "cannot record the session to "},
        {(m_config.path() / "no" / "such").string(), {}, "cannot record the session to "},
        // The first line fits under the file size limit, the motor test's frames do not.
        {sessionFile().string(), inShell(R"(ulimit -f 1; trap '' XFSZ; exec "$0" "$@")"),
         "stopped: File too large (the command goes on)"},
    };
    for (const auto& c : cases) {
        const auto result =
            runCli({"--record-session", c.file, "motor-test"}, env(), std::nullopt, c.wrapper);
        EXPECT_EQ(result.status, 0) << c.file;
        EXPECT_EQ(result.out.size(), plain.out.size()) << c.file;
        EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 8) << result.out;
        expectOneFailureLine(result, c.message);
    }
}

}  // namespace
}  // namespace vornix::test
