// The parts of vornix-conf that need no device: value checks, the one-line JSON object, the
// argument model.
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <sstream>

#include "cli/Arguments.h"
#include "cli/JsonText.h"
#include "cli/Output.h"
#include "cli/SettingNames.h"
#include "cli/SettingsJson.h"
#include "device/SettingTable.h"

namespace vornix::cli {
namespace {

// A refused text gives an empty optional, so it stays distinct from a parsed 0. The upper bound is
// the largest 16-bit value: 65535 parses, while 65536 must come back empty and not wrap to 0.
// Leading zeros do not switch to octal, so "00150" is 150.
TEST(SettingValue, AcceptsOnlyPlainDecimalIntegersUpTo65535) {
    const struct {
        const char* text;
        std::optional<std::uint16_t> value;
    } cases[] = {
        {"0", 0},      {"150", 150},        {"65535", 65535}, {"00150", 150},
        {"65536", {}}, {"99999999999", {}}, {"-1", {}},       {"+5", {}},
        {"", {}},      {" 5", {}},          {"5 ", {}},       {"12abc", {}},
        {"1.5", {}},   {"0x10", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseSettingValue(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(JsonText, EveryByteStringGivesItsOwnStringAndComesBack) {
    // The bytes are held as std::string because one case contains a NUL, which a plain C string
    // would cut short; that case passes its length, 3, for the same reason.
    const struct {
        std::string bytes;
        const char* written;  // the JSON text of the string
    } cases[] = {
        {"\x1b[2J", R"("\u001b[2J")"},
        {"\\x1B[2J", R"("\\x1B[2J")"},
        {std::string("a\0b", 3), R"("a\u0000b")"},
        {"\t\r\n\b\f\"", R"("\t\r\n\b\f\"")"},
        {"\x7f\xc2\x9b", R"("\u007f\u009b")"},  // DEL and a C1 control
        {"\xc3\xa9", "\"\xc3\xa9\""},           // well-formed UTF-8 stays as it is
        {"\xff", "\"\xf4\x8f\xbf\xbf\""},       // a stray byte: U+10FF00 + the byte
        {"\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbc\x80\xf4\x8f\xbf\xbf\""},  // that character itself
        {"\xf4\x8f\xbc\x80", "\"\xf4\x8f\xbc\x80\xf4\x8f\xbc\x80\""},  // and the marker
        {"\xc0\x80\xed\xa0\x80",
         "\"\xf4\x8f\xbf\x80\xf4\x8f\xbe\x80\xf4\x8f\xbf\xad\xf4\x8f\xbe\xa0\xf4\x8f\xbe\x80\""},
    };
    // Collects each JSON text so that the size check after the loop fails if two different byte
    // strings were written alike, for example the ESC byte and the four characters \x1B.
    std::set<std::string> written;
    for (const auto& c : cases) {
        // The comparison is exact, quotes included, so it also pins that the result carries no
        // line feed.
        const std::string line = jsonLine(Json(c.bytes));
        EXPECT_EQ(line, c.written) << line;
        written.insert(line);
        // Any JSON reader takes it; the bytes come back whole.
        EXPECT_EQ(jsonTextBytes(nlohmann::json::parse(line).get<std::string>()), c.bytes) << line;
    }
    EXPECT_EQ(written.size(), std::size(cases));
    EXPECT_EQ(jsonLine(Json{{"a\x1b", Json::array({1, nullptr, "x"})}}),
              R"({"a\u001b":[1,null,"x"]})");
}

TEST(SettingNames, FixedOrderAndTheThreeAdvancedOnes) {
    std::vector<std::string> names;
    std::vector<std::string> advanced;
    // The expected lists are compared in order, so moving a row in the setting table fails here,
    // as does changing which rows are marked advanced.
    for (const auto& info : settingTable()) {
        names.emplace_back(info.name);
        if (info.advanced) advanced.emplace_back(info.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"pos-rotation", "neg-rotation", "cycle-timeout",
                                               "motor-speed", "current-limit", "ir-detection"}));
    EXPECT_EQ(advanced, (std::vector<std::string>{"motor-speed", "current-limit", "ir-detection"}));
}

TEST(SettingNames, EachNameReachesItsOwnField) {
    // c, i, r, l, s, t all differ, so a crossed wire shows
    SettingsData settings(250, 40, 3, 2, 80, 90);
    // The constructor takes its arguments in another order than the table lists the settings:
    // current-limit, ir-detection, pos-rotation, neg-rotation, motor-speed, cycle-timeout. The
    // pairs below spell that out, and other tests build SettingsData in the same order.
    const std::pair<const char*, std::uint16_t> expected[] = {
        {"pos-rotation", 3}, {"neg-rotation", 2},    {"cycle-timeout", 90},
        {"motor-speed", 80}, {"current-limit", 250}, {"ir-detection", 40}};
    for (const auto& [name, value] : expected) {
        EXPECT_EQ(settingValue(settings, findSetting(name)->id), value) << name;
    }
    // Starts from zeros, and none of the expected values is zero, so a setter that misses its
    // field leaves a 0 behind and the comparison with the full settings fails.
    SettingsData written(0, 0, 0, 0, 0, 0);
    for (const auto& [name, value] : expected)
        setSettingValue(written, findSetting(name)->id, value);
    EXPECT_EQ(written, settings);
}

TEST(SettingAssignment, ParsesOrExplains) {
    auto ok = parseAssignment("motor-speed=150");
    // An assertion and not an expectation, because the next lines read value(), which needs a
    // successful result.
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok.value().setting->id, SettingId::MotorSpeed);
    EXPECT_EQ(ok.value().value, 150);

    // The text is split at the first '=', so "motor-speed=3=4" has the value "3=4", which is no
    // number. "=3" does contain an '=' and therefore fails on its empty name, not on its form.
    // Names are matched with their case.
    const struct {
        const char* argument;
        const char* messagePart;
    } bad[] = {
        {"motor-speed", "expected NAME=VALUE"},
        {"speed=3", "unknown setting 'speed'"},
        {"=3", "unknown setting ''"},
        {"Motor-Speed=3", "unknown setting"},
        {"motor-speed=", "invalid value ''"},
        {"motor-speed=70000", "invalid value '70000'"},
        {"motor-speed=3=4", "invalid value '3=4'"},
    };
    for (const auto& c : bad) {
        auto result = parseAssignment(c.argument);
        ASSERT_FALSE(result.ok()) << c.argument;
        EXPECT_NE(result.message().find(c.messagePart), std::string::npos)
            << c.argument << " -> " << result.message();
    }
}

// The output follows the setting table and not the constructor: 250 is the first argument but
// appears fifth, under current-limit.
TEST(SettingsJson, OneLineInNameOrder) {
    EXPECT_EQ(settingsJsonLine(SettingsData(250, 40, 3, 2, 80, 90)),
              R"({"pos-rotation":3,"neg-rotation":2,"cycle-timeout":90,"motor-speed":80,)"
              R"("current-limit":250,"ir-detection":40})");
}

TEST(Printable, ControlCharactersAndBrokenUtf8ShowAsHex) {
    // Bytes that cannot be shown become \x and two upper-case hex digits each, so the two-byte C1
    // control gives two escapes. Well-formed sequences of two, three and four bytes pass through
    // unchanged.
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain 1.2-rc/ok", "plain 1.2-rc/ok"},
        {"\x1b]0;title\x07", "\\x1B]0;title\\x07"},
        {"a\nb\rc\td", "a\\x0Ab\\x0Dc\\x09d"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"del\x7f", "del\\x7F"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"csi\xc2\x9b", "csi\\xC2\\x9B"},              // a C1 control, well-formed but not harmless
        {"\xff\xfe", "\\xFF\\xFE"},                    // never UTF-8
        {"\xc3", "\\xC3"},                             // cut short
        {"\xc0\xaf", "\\xC0\\xAF"},                    // overlong
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},           // a surrogate
        {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
    };
    for (const auto& c : cases) EXPECT_EQ(printable(c.text), c.shown) << c.shown;
}

// Keeps both streams' text beside the result, so a test can tell help on the output stream from a
// complaint on the error stream.
struct Parsed {
    ParseResult result;
    std::string out;
    std::string err;
};

// Takes the list by value because the program name has to be put in front as argv[0]. The parser
// writes into string streams, so its messages can be compared and do not reach the test's own
// output.
Parsed parse(std::vector<const char*> args) {
    args.insert(args.begin(), "vornix-conf");
    std::ostringstream out;
    std::ostringstream err;
    auto result = parseArguments(static_cast<int>(args.size()), args.data(), out, err);
    return {std::move(result), out.str(), err.str()};
}

TEST(Arguments, CommandsAndTheirOptions) {
    auto p = parse({"--port", "/dev/ttyUSB0", "-v", "watch", "ir", "--count", "5"});
    // The options are dereferenced below, so the test must stop here if parsing failed; the
    // parser's message then says why.
    ASSERT_TRUE(p.result.options) << p.err;
    EXPECT_EQ(p.result.options->port, "/dev/ttyUSB0");
    EXPECT_TRUE(p.result.options->verbose);
    EXPECT_EQ(p.result.options->command, Command::Watch);
    EXPECT_EQ(p.result.options->sensor, Sensor::Ir);
    EXPECT_EQ(p.result.options->count, 5u);

    p = parse({"set", "--access-code-stdin", "motor-speed=1", "pos-rotation=2"});
    ASSERT_TRUE(p.result.options) << p.err;
    EXPECT_EQ(p.result.options->command, Command::Set);
    EXPECT_TRUE(p.result.options->accessCodeStdin);
    EXPECT_EQ(p.result.options->assignments,
              (std::vector<std::string>{"motor-speed=1", "pos-rotation=2"}));
    // Each call parses afresh: the port given in the first command line must not show up in this
    // one.
    EXPECT_FALSE(p.result.options->port);

    p = parse({"motor-test"});
    ASSERT_TRUE(p.result.options);
    EXPECT_EQ(p.result.options->timeoutSeconds, 60u);
    EXPECT_EQ(parse({"motor-test", "--timeout", "86400"}).result.options->timeoutSeconds, 86400u);
    // A leading zero stays decimal: 016 is 16, not the octal 14.
    EXPECT_EQ(parse({"motor-test", "--timeout", "016"}).result.options->timeoutSeconds, 16u);
    EXPECT_EQ(parse({"watch", "reed", "--count", "18446744073709551615"}).result.options->count,
              std::numeric_limits<std::uint64_t>::max());
    // A count that was not given is an empty optional and not 0. The number 0 is refused as a
    // usage error, so the two cannot be confused.
    EXPECT_FALSE(parse({"watch", "reed"}).result.options->count);
    EXPECT_FALSE(parse({"backup"}).result.options->file);
    EXPECT_EQ(parse({"backup", "b.json"}).result.options->file, "b.json");
    EXPECT_EQ(parse({"access-code", "set"}).result.options->command, Command::AccessCodeSet);
    EXPECT_TRUE(parse({"get", "--json"}).result.options->json);
}

TEST(Arguments, UsageErrorsAreOneLineAndStatusTwo) {
    // The first entry is an empty list, a call with the program name alone. The time-out entries
    // include forms that a floating-point parser would take, such as 1e10, inf and nan.
    const std::vector<std::vector<const char*>> bad = {
        {},
        {"frobnicate"},
        {"set"},
        {"watch"},
        {"watch", "temperature"},
        {"watch", "reed", "--count", "0"},
        {"watch", "reed", "--count", "-3"},
        {"watch", "reed", "--count", "two"},
        {"watch", "reed", "--count", "1.5"},
        {"motor-test", "--timeout", "0"},
        // a time-out is whole seconds up to a day
        {"motor-test", "--timeout", "-0"},
        {"motor-test", "--timeout", "0.5"},
        {"motor-test", "--timeout", "1e10"},
        {"motor-test", "--timeout", "86400.5"},
        {"motor-test", "--timeout", "inf"},
        {"motor-test", "--timeout", "nan"},
        {"motor-test", "--timeout", "ten"},
        {"restore"},
        {"access-code"},
        {"get", "--xml"},
        {"--port"},
        {"--port", "", "info"},
        {"info", "extra"},
    };
    for (const auto& args : bad) {
        const auto p = parse(args);
        std::string joined;
        for (const char* a : args) joined += std::string(a) + " ";
        EXPECT_FALSE(p.result.options) << joined;
        EXPECT_EQ(p.result.exitStatus, 2) << joined;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // starts-with check.
        EXPECT_EQ(p.err.rfind("vornix-conf: ", 0), 0u) << joined << " -> " << p.err;
        // Exactly one line feed: neither a silent exit nor a multi-line usage text passes.
        EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1) << joined << " -> " << p.err;
    }
}

TEST(Arguments, HelpForTheToolAndEachCommand) {
    auto p = parse({"--help"});
    // Help also yields no options, just as an error does; only the exit status, 0 against 2, tells
    // them apart, so a caller must use it and not the missing options.
    EXPECT_FALSE(p.result.options);
    EXPECT_EQ(p.result.exitStatus, 0);
    for (const char* command : {"ports", "info", "get", "set", "watch", "motor-test", "save-exit",
                                "backup", "restore", "access-code"}) {
        EXPECT_NE(p.out.find(command), std::string::npos) << command;
        const auto sub = parse({command, "--help"});
        EXPECT_EQ(sub.result.exitStatus, 0) << command;
        EXPECT_NE(sub.out.find(command), std::string::npos) << command << ": " << sub.out;
    }
    EXPECT_NE(parse({"set", "--help"}).out.find("--access-code-stdin"), std::string::npos);
    EXPECT_NE(parse({"watch", "--help"}).out.find("--count"), std::string::npos);
}

}  // namespace
}  // namespace vornix::cli
