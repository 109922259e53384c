// Session recording and replay as a support engineer uses them: vornix-conf run with
// --record-session against the stand-in (faults included), the file it leaves, its transcript
// (vornix-conf replay) and the recorded device played back by the replay stand-in.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/CliFixture.h"
#include "link/SessionFile.h"
#include "sim/ReplayDevice.h"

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

TEST_F(SessionRecordTest, TheCommandLineKeepsNoDatabasePassword) {
    for (const std::vector<std::string>& record :
         {std::vector<std::string>{"--record", "postgresql://line:s3cret@127.0.0.1:1/units"},
          std::vector<std::string>{"--record=postgresql://127.0.0.1:1/units?password=s3cret"}}) {
        std::vector<std::string> args{"--record-session", sessionFile().string(), "provision"};
        args.insert(args.end(), record.begin(), record.end());
        args.emplace_back("profile.json");
        run(args);
        const std::string text = readFile(sessionFile());
        EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
        EXPECT_NE(text.find("127.0.0.1:1/units"), std::string::npos) << text;
    }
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
        // The device's own port: the recording must not reach the device as requests.
        {m_device->portPath(), {}, "is not a regular file"},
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
    for (const auto& frame : m_device->received()) {
        EXPECT_EQ(frame.bytes.find("vornix-session"), std::string::npos) << frame.bytes;
    }
}

// What the replay stand-in reported, collected from its thread.
class ReplayReports {
public:
    std::function<void(const std::string&)> sink() {
        return [this](const std::string& line) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(line);
        };
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    std::string text() const {
        std::string all;
        for (const auto& line : lines()) all += line + "\n";
        return all;
    }

private:
    mutable std::mutex m_mutex;  // guards m_lines
    std::vector<std::string> m_lines;
};

// A command run against the stand-in with a fault, recorded; then run again against the
// replay of that recording, in the same port folder under the same name.
struct FaultCase {
    const char* name;
    std::vector<std::string> args;
    std::function<void(SimulatedDevice&)> fault;
    // While the recorded command runs: what the stand-in does then (a pulled cable).
    std::function<void(SimulatedDevice&, CliProcess&)> during;
    int status;  // of the recorded run: the fault shows
};

class SessionReplayTest : public SessionRecordTest,
                          public ::testing::WithParamInterface<FaultCase> {
protected:
    std::unique_ptr<sim::ReplayDevice> replayOf(const std::filesystem::path& file,
                                                bool fast = false) {
        auto built = sim::buildReplayScript(readSessionFile(file.string()));
        EXPECT_TRUE(built.ok()) << built.message();
        if (!built) return nullptr;
        auto script = std::move(built).value();
        sim::ReplayOptions options;
        options.dir = m_ports.path();
        options.linkName = sim::replayLinkName(script.port);
        options.fast = fast;
        options.report = m_reports.sink();
        return std::make_unique<sim::ReplayDevice>(std::move(script), options);
    }

    CliResult runRecorded(const std::vector<std::string>& args, const std::filesystem::path& file,
                          const FaultCase* c) {
        std::vector<std::string> all{"--record-session", file.string()};
        all.insert(all.end(), args.begin(), args.end());
        CliProcess process(all, env());
        if (c != nullptr && c->during) c->during(*m_device, process);
        return process.wait(60s);
    }

    ReplayReports m_reports;
};

TEST_P(SessionReplayTest, TheReplayGivesTheSameOutputAndExitStatusAsTheRecordedDevice) {
    const FaultCase& c = GetParam();
    if (c.fault) c.fault(*m_device);
    const auto recordedFile = m_config.path() / "recorded.jsonl";
    const auto recorded = runRecorded(c.args, recordedFile, &c);
    ASSERT_EQ(recorded.status, c.status) << recorded.err;
    m_device.reset();  // the stand-in and its link are gone; the replay takes the name

    const auto replay = replayOf(recordedFile);
    ASSERT_EQ(replay->portPath(), (m_ports.path() / "cu.Vornix-cli").string());
    const auto replayedFile = m_config.path() / "replayed.jsonl";
    const auto replayed = runRecorded(c.args, replayedFile, nullptr);
    EXPECT_EQ(replayed.status, recorded.status) << recorded.err << replayed.err;
    EXPECT_EQ(replayed.out, recorded.out);
    EXPECT_EQ(replayed.err, recorded.err);
    // The tool asked the replay what it asked the device (perhaps in another order where the
    // scan's own battery read and the command's first request raced).
    const auto requests = [](const std::filesystem::path& file) {
        std::string all = recordedBytes(readSessionFile(file.string()), SessionEventKind::Write);
        std::sort(all.begin(), all.end());
        return all;
    };
    EXPECT_EQ(requests(replayedFile), requests(recordedFile)) << m_reports.text();
}

const FaultCase kFaultCases[] = {
    {"Get", {"get"}, nullptr, nullptr, 0},
    {"SetWithAWrongEcho",
     {"set", "pos-rotation=4", "neg-rotation=5"},
     [](SimulatedDevice& device) { device.setFault('R', Fault::WrongEcho); },
     nullptr,
     1},
    {"SetWithALateEcho",
     {"set", "cycle-timeout=120"},
     [](SimulatedDevice& device) { device.setReplyDelayFor('T', testTiming().replyTimeout * 2); },
     nullptr,
     1},
    {"WatchWithAHangUp",
     {"watch", "ir"},
     nullptr,
     [](SimulatedDevice& device, CliProcess& watch) {
         ASSERT_TRUE(waitFor([&] { return watch.out().find('\n') != std::string::npos; }, 15s));
         // Pulled well after the reading's answer (before the next read): the replay pulls it
         // at that recorded delay, and a pull within a moment of the answer could come before
         // a loaded tool has printed the reading the recording shows.
         std::this_thread::sleep_for(testTiming().sensorPollPeriod / 2);
         device.unplug();
     },
     1},
    {"MotorTestGoingSilent",
     {"motor-test", "--timeout", "2"},
     nullptr,
     [](SimulatedDevice& device, CliProcess& test) {
         ASSERT_TRUE(waitFor([&] { return test.out().find("pass") != std::string::npos; }, 15s));
         device.setMuted(true);
     },
     1},
};

TEST_F(SessionReplayTest, ARequestThatDiffersFromTheRecordingIsReportedAndLeftUnanswered) {
    const auto file = m_config.path() / "get.jsonl";
    ASSERT_EQ(runRecorded({"get"}, file, nullptr).status, 0);
    m_device.reset();
    const auto replay = replayOf(file);
    const auto result = run({"set", "pos-rotation=9"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "pos-rotation=9 not confirmed\n");
    const std::string reports = m_reports.text();
    // (The scan's battery read may come before or after the settings read.)
    EXPECT_NE(reports.find(": expected \"G\\n\\r\", came \"R9\\n\\r\"; "
                           "not in the recording: left unanswered"),
              std::string::npos)
        << reports;
    EXPECT_NE(reports.find("connection 1 ended (the tool closed the port) with 1 recorded "
                           "request not asked: "),
              std::string::npos)
        << reports;

    // The next run opens the port again: the recording starts over and answers as recorded.
    const auto again = run({"get"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.outLines().size(), 6u);
    EXPECT_NE(m_reports.text().find("every recorded opening was played; starting again"),
              std::string::npos);
}

// vornix-devsim itself, run the way support runs it: the child process's "$0" (vornix-conf) is
// not used.
std::vector<std::string> asDevsim() {
    return inShell(std::string("exec '") + VORNIX_DEVSIM_PATH + "' \"$@\"");
}

TEST_F(SessionReplayTest, TheSupportWorkflowRecordReadReplayRunsEndToEnd) {
    // At the customer's: a save the device does not confirm.
    m_device->setFault('R', Fault::WrongEcho);
    const auto file = m_config.path() / "customer.jsonl";
    const auto atCustomer = run({"--record-session", file.string(), "set", "pos-rotation=4"});
    ASSERT_EQ(atCustomer.status, 1);
    EXPECT_EQ(atCustomer.out, "pos-rotation=4 not confirmed\n");
    m_device.reset();

    // Support reads the transcript: the device echoed 5 for 4.
    const auto transcript = run({"replay", file.string()});
    ASSERT_EQ(transcript.status, 0) << transcript.err;
    EXPECT_NE(transcript.out.find("  R4\\n\\r\n"), std::string::npos) << transcript.out;
    EXPECT_NE(transcript.out.find("r,5\\n\\r\n"), std::string::npos) << transcript.out;

    // ... and plays the device back on the desk, in the same port folder.
    CliProcess devsim({"--replay", file.string(), "--dir", m_ports.path().string()}, {},
                      std::nullopt, asDevsim());
    ASSERT_TRUE(
        waitFor([&] { return devsim.out().find("VORNIX_PORT_DIRS=") != std::string::npos; }, 15s))
        << devsim.err();
    EXPECT_EQ(devsim.out().rfind((m_ports.path() / "cu.Vornix-cli").string() + " -> /dev/pts/", 0),
              0u)
        << devsim.out();
    const auto onTheDesk = run({"set", "pos-rotation=4"});
    EXPECT_EQ(onTheDesk.status, atCustomer.status);
    EXPECT_EQ(onTheDesk.out, atCustomer.out);
    EXPECT_EQ(onTheDesk.err, atCustomer.err);
    devsim.signal(SIGTERM);
    const auto ended = devsim.wait(15s);
    EXPECT_EQ(ended.status, 0);
    EXPECT_NE(ended.err.find("vornix-devsim: replay: playing 1 recorded opening of "),
              std::string::npos)
        << ended.err;
    EXPECT_EQ(ended.err.find("expected"), std::string::npos) << ended.err;
    EXPECT_NE(ended.err.find("vornix-devsim: stopped (SIGTERM)"), std::string::npos) << ended.err;
}

const std::string kSessionHeader =
    R"({"format":"vornix-session","version":1,"program":"vornix-conf","tool-version":"0.1.0",)"
    R"("started":"2027-01-03T06:40:00.123+01:00","command-line":["vornix-conf"],"port":null})"
    "\n";

TEST_F(SessionReplayTest, ARecordedPortNameCannotSteerTheTerminal) {
    m_device.reset();
    const auto file = m_config.path() / "escape.jsonl";
    std::ofstream(file)
        << kSessionHeader
        << R"({"t":0.001,"event":"open","conn":1,"port":"/dev/cu.Vornix-\u001b[2J"})"
           "\n"
        << R"({"t":0.002,"event":"write","conn":1,"data":"B\n\r"})"
           "\n"
        << R"({"t":0.003,"event":"read","conn":1,"data":"b,1.2\n\r"})"
           "\n";
    CliProcess devsim({"--replay", file.string(), "--dir", m_ports.path().string()}, {},
                      std::nullopt, asDevsim());
    ASSERT_TRUE(
        waitFor([&] { return devsim.out().find("VORNIX_PORT_DIRS=") != std::string::npos; }, 15s))
        << devsim.err();
    EXPECT_TRUE(std::filesystem::is_symlink(m_ports.path() / "cu.Vornix-replay")) << devsim.out();
    devsim.signal(SIGTERM);
    const auto ended = devsim.wait(15s);
    EXPECT_EQ(ended.out.find('\x1b'), std::string::npos) << ended.out;
    EXPECT_EQ(ended.err.find('\x1b'), std::string::npos) << ended.err;
    EXPECT_NE(ended.err.find("cu.Vornix-\\x1B[2J"), std::string::npos) << ended.err;
}

TEST_F(SessionReplayTest, TheReplayRefusesWhatItCannotPlay) {
    m_device.reset();
    std::ofstream(m_config.path() / "text.jsonl") << "hello\n";
    std::ofstream(m_config.path() / "far.jsonl") << kSessionHeader
                                                 << R"({"t":1e300,"event":"hang-up","conn":1})"
                                                    "\n";
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--replay", (m_config.path() / "none.jsonl").string()}, "cannot be read"},
        {{"--replay", (m_config.path() / "text.jsonl").string()}, "line 1: not JSON"},
        {{"--replay", (m_config.path() / "far.jsonl").string()}, "line 2: \"t\" must be"},
        // The parser's own usage errors.
        {{"--fast"}, "--fast requires --replay"},
        {{"--replay", "x", "--count", "2"}, "--count excludes --replay"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--dir", m_ports.path().string()});
        const auto result = runCli(args, {}, std::nullopt, asDevsim());
        EXPECT_NE(result.status, 0) << result.err;
        EXPECT_EQ(std::filesystem::directory_iterator(m_ports.path()),
                  std::filesystem::directory_iterator())
            << "a link was made";
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, SessionReplayTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vornix::test
