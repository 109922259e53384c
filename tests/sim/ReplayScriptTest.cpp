// The replay's script and its matching rule, as pure functions: how a recording is cut into
// requests and timed pieces of what came back, and how the requests of a new run are matched
// against the recorded ones.
#include <gtest/gtest.h>

#include <sstream>

#include "sim/ReplayScript.h"

namespace vornix::sim {
namespace {

using namespace std::chrono_literals;

// Puts the session header line in front of `events`, so a test spells out only the events it is
// about.
SessionLog logOf(const std::string& events) {
    std::istringstream in("{\"format\":\"vornix-session\",\"version\":1}\n" + events);
    return parseSessionLog(in);
}

// One line of the log. `t` is in seconds, and a `conn` of 0 leaves the field out, as for "end" and
// "open-failed". `rest` is pasted in before the closing brace as raw JSON, so it must bring its
// own leading comma.
std::string event(double t, const std::string& name, int conn, const std::string& rest = "") {
    std::ostringstream line;
    line << "{\"t\":" << t << ",\"event\":\"" << name << "\"";
    if (conn > 0) line << ",\"conn\":" << conn;
    line << rest << "}\n";
    return line.str();
}

// `jsonText` must already be escaped for JSON: the tests write `\\n` so that the log holds a
// backslash and an n, which the parser turns into a line feed.
std::string data(const std::string& jsonText) { return ",\"data\":\"" + jsonText + "\""; }

// Flattens the outputs to pairs, so that one comparison checks bytes, delays and order together.
std::vector<std::pair<std::string, Micros>> outputsOf(const std::vector<ReplayOutput>& outputs) {
    std::vector<std::pair<std::string, Micros>> all;
    for (const auto& output : outputs) all.emplace_back(output.bytes, output.delay);
    return all;
}

// One recording covers a split reply, a split request, mixed reads, a hang-up, an opening of
// another port and a failed open. Event times are in seconds; the expected delays are the
// differences between them.
TEST(ReplayScript, RepliesAreTimedFromTheirRequestAndMonitorFramesFromTheMotorTest) {
    const SessionLog log = logOf(
        event(0.001, "open", 1, ",\"port\":\"/p/cu.Vornix-a\"") +
        event(0.002, "write", 1, data("B\\n\\r")) + event(0.010, "read", 1, data("b,1.2\\n")) +
        event(0.011, "read", 1, data("\\r")) +
        // The motor test's request, its carriage return written apart.
        event(0.020, "write", 1, data("M\\n")) + event(0.0201, "write", 1, data("\\r")) +
        event(0.040, "read", 1, data("\\rIMEAS: 53\\n")) +
        // A battery read during the test: its reply shares reads with the monitor frames.
        event(0.050, "write", 1, data("V\\n\\r")) +
        event(0.060, "read", 1, data("\\rIMEAS: 60\\n\\rv,13")) +
        event(0.065, "read", 1, data("32\\n\\rMX:60\\n\\r")) + event(0.100, "hang-up", 1) +
        event(0.101, "close", 1) + event(0.2, "open", 2, ",\"port\":\"/p/other\"") +
        event(0.3, "close", 2) +
        event(0.5, "open-failed", 0, ",\"port\":\"/p/cu.Vornix-a\",\"error\":\"gone\"") +
        event(1.0, "open", 3, ",\"port\":\"/p/cu.Vornix-a\"") +
        event(1.001, "write", 3, data("B\\n\\r")) + event(1.005, "read", 3, data("b,1.2\\n\\r")) +
        event(1.2, "close", 3) + event(1.3, "end", 0));
    const auto built = buildReplayScript(log);
    ASSERT_TRUE(built.ok()) << built.message();
    const ReplayScript& script = built.value();
    EXPECT_EQ(script.port, "/p/cu.Vornix-a");
    // Connection 2 opened another port and is left out of the script.
    ASSERT_EQ(script.connections.size(), 2u);

    const ReplayConnection& first = script.connections[0];
    EXPECT_EQ(first.number, 1u);
    ASSERT_EQ(first.requests.size(), 3u);
    EXPECT_EQ(first.requests[0].bytes, "B\n\r");
    // Two writes make this one request; its time is that of the first, 0.020, from which the
    // delays below count.
    EXPECT_EQ(first.requests[1].bytes, "M\n\r");
    EXPECT_EQ(first.requests[2].bytes, "V\n\r");
    using Outputs = std::vector<std::pair<std::string, Micros>>;
    // Written at 0.002 and read at 0.010 and 0.011. The late carriage return stays an output of
    // its own.
    EXPECT_EQ(outputsOf(first.requests[0].outputs), (Outputs{{"b,1.2\n", 8ms}, {"\r", 9ms}}));
    // The read at 0.060 is cut after the line feed: the monitor frame goes to the motor test, 40
    // ms after 0.020, and the rest to the battery read.
    EXPECT_EQ(outputsOf(first.requests[1].outputs),
              (Outputs{{"\rIMEAS: 53\n", 20ms}, {"\rIMEAS: 60\n", 40ms}, {"\rMX:60\n\r", 45ms}}));
    // The reply's two halves came at 0.060 and 0.065, counted from the request at 0.050. The
    // carriage return behind a line feed goes to the piece that follows it in the same read.
    EXPECT_EQ(outputsOf(first.requests[2].outputs), (Outputs{{"\rv,13", 10ms}, {"32\n", 15ms}}));
    ASSERT_TRUE(first.hangUp);
    EXPECT_EQ(first.hangUp->after, 3u);
    // Counted from the opening at 0.001, as is the request's `at` below, not from the last
    // request.
    EXPECT_EQ(first.hangUp->at, 99ms);
    EXPECT_EQ(first.requests[2].at, 49ms);
    // Away from the hang-up to halfway between the last failed open and the reopening.
    EXPECT_EQ(first.awayAfterHangUp, 650ms);

    // The number is the recording's, not the position in the script.
    EXPECT_EQ(script.connections[1].number, 3u);
    EXPECT_EQ(outputsOf(script.connections[1].requests[0].outputs), (Outputs{{"b,1.2\n\r", 4ms}}));

    const auto portless = buildReplayScript(logOf(event(0.1, "end", 0)));
    ASSERT_FALSE(portless.ok());
    EXPECT_EQ(portless.message(), "the recording opened no port");
}

// Complete requests are taken out of `pending` and an unfinished rest stays there. `V` is followed
// directly by `G`, so it ends at its line feed alone.
TEST(ReplayScript, RequestsAreCutAtTheLineFeedWithTheCarriageReturnAfterIt) {
    std::string pending = "B\n\rV\nG\n\rS1";
    EXPECT_EQ(cutRequests(pending), (std::vector<std::string>{"B\n\r", "V\n", "G\n\r"}));
    EXPECT_EQ(pending, "S1");
}

// Recorded: V G N in the opening played, and O in another one.
ReplayScript matchingScript() {
    ReplayScript script;
    script.port = "/p/cu.Vornix-a";
    ReplayConnection played;
    played.number = 1;
    // Each reply names its request's letter, so a test can tell which recorded request was played.
    for (const char* bytes : {"V\n\r", "G\n\r", "N\n\r"}) {
        played.requests.push_back({bytes, {{std::string("reply to ") + bytes[0], 0us}}});
    }
    ReplayConnection other;
    other.number = 2;
    other.requests.push_back({"O\n\r", {{"reply to O", 0us}}});
    script.connections = {played, other};
    return script;
}

// Each case feeds its requests in turn to a matcher for the first opening, checking the reply and
// the report at each step and what is left over at the end.
TEST(ReplayMatcher, ARequestThatDiffersIsReportedAndAnsweredByTheRule) {
    const ReplayScript script = matchingScript();
    struct Step {
        const char* came;
        const char* answer;  // the reply played; nullptr: none
        const char* report;  // part of the one report; nullptr: none
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
        // Positions counted from 0, while the reports count from 1: 2 stands for `N`. A request
        // already reported as not asked is not listed again, so "one left out" ends with an empty
        // list.
        std::vector<std::size_t> notAsked;
    } cases[] = {
        {"as recorded",
         {{"V\n\r", "reply to V", nullptr},
          {"G\n\r", "reply to G", nullptr},
          {"N\n\r", "reply to N", nullptr}},
         {}},
        {"two swapped",
         {{"G\n\r", "reply to G",
           "request 1: expected \"V\\n\\r\", came \"G\\n\\r\"; answered as request 2 (out of "
           "order)"},
          {"V\n\r", "reply to V", nullptr},
          {"N\n\r", "reply to N", nullptr}},
         {}},
        {"one left out",
         {{"G\n\r", "reply to G", "answered as request 2 (out of order)"},
          {"N\n\r", "reply to N", "request 1 (\"V\\n\\r\") was not asked"}},
         {}},
        {"one asked again",
         {{"V\n\r", "reply to V", nullptr},
          {"V\n\r", "reply to V", "answered as connection 1, request 1 (asked again)"},
          {"G\n\r", "reply to G", nullptr}},
         {2}},
        {"one from another opening",
         {{"O\n\r", "reply to O", "answered as connection 2, request 1 (asked again)"}},
         {0, 1, 2}},
        {"one never recorded",
         {{"V\n\r", "reply to V", nullptr},
          {"X9\n\r", nullptr,
           "request 2: expected \"G\\n\\r\", came \"X9\\n\\r\"; not in the recording: left "
           "unanswered"},
          {"G\n\r", "reply to G", nullptr}},
         {2}},
        {"more than recorded",
         {{"V\n\r", "reply to V", nullptr},
          {"G\n\r", "reply to G", nullptr},
          {"N\n\r", "reply to N", nullptr},
          {"G\n\r", "reply to G", "after the last request: expected nothing"}},
         {}},
    };
    for (const auto& c : cases) {
        // The second argument is the position in `connections`, not the recorded number. Each case
        // gets a new matcher, since answers depend on what was asked before: a repeated `V` or an
        // unknown `X9` leaves `G` as the next expected request.
        ReplayMatcher matcher(script, 0);
        for (const Step& step : c.steps) {
            const auto answer = matcher.match(step.came);
            if (step.answer == nullptr) {
                EXPECT_EQ(answer.request, nullptr) << c.name << ": " << step.came;
            } else {
                // Must stop the test here, as the next line follows the pointer.
                ASSERT_NE(answer.request, nullptr) << c.name << ": " << step.came;
                EXPECT_EQ(answer.request->outputs.at(0).bytes, step.answer) << c.name;
            }
            if (step.report == nullptr) {
                // The message is built only if the check fails, and then there is a first report
                // for `at(0)` to return.
                EXPECT_TRUE(answer.reports.empty()) << c.name << ": " << answer.reports.at(0);
            } else {
                ASSERT_EQ(answer.reports.size(), 1u) << c.name << ": " << step.came;
                EXPECT_NE(answer.reports[0].find(step.report), std::string::npos)
                    << c.name << ": " << answer.reports[0];
            }
        }
        EXPECT_EQ(matcher.unanswered(), c.notAsked) << c.name;
    }
}

}  // namespace
}  // namespace vornix::sim
