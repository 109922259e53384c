// vornix-conf's production-line and scripting commands run as a child process against stand-ins
// over ptys: provision of units plugged one after another, its record, diff's exit statuses and
// every --json shape (parsed, not compared as text).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "common/CliFixture.h"
#include "common/ProfileFile.h"
#include "common/TestSupport.h"
#include "sim/SimulatedDevice.h"

namespace vornix::test {
namespace {

using nlohmann::json;
using sim::Fault;
using sim::SimulatedDevice;

// The names as a settings file spells them. The record test looks up each of them under both
// "before" and "after".
const char* const kSettingNames[] = {"pos-rotation", "neg-rotation",  "cycle-timeout",
                                     "motor-speed",  "current-limit", "ir-detection"};

// Local ISO-8601 with milliseconds and the UTC offset: "2026-12-18T09:12:03.118+01:00".
bool isLocalTimestamp(const std::string& text) {
    // 'd' stands for a digit, '+' for either sign, and anything else for itself. So "+01:00" and
    // "-05:00" both fit, while a time ending in "Z" is too short. Digits are not checked for
    // range.
    const std::string shape = "dddd-dd-ddTdd:dd:dd.ddd+dd:dd";
    // Also keeps text[i] within bounds in the loop below.
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char c = text[i];
        const bool fits = shape[i] == 'd'   ? (c >= '0' && c <= '9')
                          : shape[i] == '+' ? (c == '+' || c == '-')
                                            : c == shape[i];
        if (!fits) return false;
    }
    return true;
}

// A last line without a line feed still counts. A file that cannot be opened gives no lines, which
// the caller's size check then reports.
std::vector<std::string> readLines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A unit on the bench: a stand-in whose port is "plugged in" by making its link in the watched
// folder (and pulled by removing it), so that faults can be set before the tool can see it.
class Unit {
public:
    Unit(const std::filesystem::path& folder, const std::string& name)
        : m_device(std::make_unique<SimulatedDevice>(optionsFor(name))),
          m_link(folder / ("cu.Vornix-" + name)) {}
    ~Unit() { unplug(); }
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;

    SimulatedDevice& device() { return *m_device; }
    std::string port() const { return m_link.string(); }
    // create_symlink throws if the link is already there, so a second plug() needs an unplug() in
    // between.
    void plug() { std::filesystem::create_symlink(m_device->slavePath(), m_link); }
    void unplug() {
        std::error_code ignored;
        std::filesystem::remove(m_link, ignored);
    }

private:
    static sim::Options optionsFor(const std::string& name) {
        sim::Options options;  // no folder: the stand-in makes no link of its own
        options.name = name;
        options.revision = "3.1-" + name;
        options.motorSamplePeriod = 5ms;
        return options;
    }

    std::unique_ptr<SimulatedDevice> m_device;
    std::filesystem::path m_link;
};

// The units come and go in the port folder; no stand-in is there from the start.
class ProductionTest : public CliEnvironment {
protected:
    // Hides the base version that takes a code, so the tests here share the one code they pass on
    // standard input.
    void storeCode() { CliEnvironment::storeCode("4711"); }

    // A backup file with these settings (and `extra` keys beside them).
    std::string writeProfile(const sim::Settings& s, const std::string& name = "profile.json",
                             const json& extra = json::object()) const {
        return writeProfileFile(m_files.path() / name, s, extra);
    }

    static sim::Settings lineProfile() {
        sim::Settings s;
        s.posRotation = 5;
        s.motorSpeed = 120;
        return s;
    }

    // A folder apart from the watched one, so profiles and records never appear among the ports.
    TempDir m_files;
};

TEST_F(ProductionTest, ProvisionsUnitsAsTheyArePluggedAndRecordsEach) {
    storeCode();
    const auto profile = writeProfile(lineProfile());
    const auto record = (m_files.path() / "record.jsonl").string();
    Unit first(m_ports.path(), "first");
    Unit wrong(m_ports.path(), "wrong");
    Unit third(m_ports.path(), "third");
    // The wrong echo makes the save of motor-speed fail its confirmation. It is set before plug(),
    // so the tool cannot reach the unit without it.
    wrong.device().setFault('S', Fault::WrongEcho);  // motor-speed differs from the profile

    // --count counts units tried, not units passed: the run ends after the fourth although the
    // second fails.
    CliProcess tool(
        {"provision", "--wait", "--count", "4", "--record", record, "--access-code-stdin", profile},
        env(), "4711\n");
    // Searches the whole output so far for "unit N:", so it also succeeds when the line came
    // before the wait began.
    const auto waitForUnit = [&](int n) {
        return waitFor(
            [&] { return tool.out().find("unit " + std::to_string(n) + ":") != std::string::npos; },
            30s);
    };
    first.plug();
    ASSERT_TRUE(waitForUnit(1)) << tool.out();
    wrong.plug();
    ASSERT_TRUE(waitForUnit(2)) << tool.out();
    third.plug();
    ASSERT_TRUE(waitForUnit(3)) << tool.out();
    // The first unit's entry stayed all along and was not tried again; pulled and plugged
    // again, it is a new unit (the stand-in re-enters configuration on the new open).
    first.unplug();
    // Back at once under the same name and with the same target, so the tool has to notice even a
    // short absence.
    first.plug();
    const auto result = tool.wait(60s);

    // One failed unit makes the whole run end with 1, though the other three passed.
    EXPECT_EQ(result.status, 1) << result.err;
    const auto lines = result.outLines();
    ASSERT_EQ(lines.size(), 4u) << result.out;
    EXPECT_EQ(lines[0], "unit 1: PASS " + first.port() + " revision 3.1-first");
    EXPECT_EQ(lines[1], "unit 2: FAIL " + wrong.port() + " motor-speed=120 not confirmed");
    EXPECT_EQ(lines[2], "unit 3: PASS " + third.port() + " revision 3.1-third");
    EXPECT_EQ(lines[3], "unit 4: PASS " + first.port() + " revision 3.1-first");

    // Only the passing units were told to save and exit; they hold the profile.
    EXPECT_EQ(first.device().saveCount(), 2);
    // The first unit was provisioned twice and is expected to have 2 here. Its second pass changed
    // no setting and still ended with a save.
    EXPECT_EQ(third.device().saveCount(), 1);
    EXPECT_EQ(wrong.device().saveCount(), 0);
    EXPECT_EQ(third.device().settings(), lineProfile());
    // Only the settings that differ are saved: R5 and S120, nothing else.
    std::vector<std::string> saves;
    // The six letters are those of the setting saves, so reads and the final save are left out. R
    // is pos-rotation and S motor-speed.
    for (const auto& frame : third.device().received()) {
        if (std::string("CIRLST").find(frame.letter()) != std::string::npos)
            saves.push_back(frame.text());
    }
    EXPECT_EQ(saves, (std::vector<std::string>{"R5", "S120"}));

    // The record holds one JSON object per line, one for each unit tried, the failed one included.
    const auto records = readLines(record);
    ASSERT_EQ(records.size(), 4u);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const json r = json::parse(records[i]);
        EXPECT_EQ(r.at("unit"), i + 1);
        EXPECT_TRUE(isLocalTimestamp(r.at("time").get<std::string>())) << r.at("time");
        EXPECT_TRUE(r.at("battery-raw").is_number_unsigned());
        // Both snapshots are required of the failed unit too, so its record also shows what it
        // held before and after the attempt.
        for (const char* key : {"before", "after"}) {
            ASSERT_TRUE(r.at(key).is_object());
            for (const char* name : kSettingNames)
                EXPECT_TRUE(r.at(key).at(name).is_number()) << name;
        }
    }
    const json unit1 = json::parse(records[0]);
    const json unit2 = json::parse(records[1]);
    EXPECT_EQ(unit1.at("port"), first.port());
    EXPECT_EQ(unit1.at("revision"), "3.1-first");
    EXPECT_EQ(unit1.at("before").at("motor-speed"), 80);
    EXPECT_EQ(unit1.at("after").at("motor-speed"), 120);
    EXPECT_EQ(unit1.at("result"), "PASS");
    EXPECT_TRUE(unit1.at("reason").is_null());
    EXPECT_EQ(unit2.at("result"), "FAIL");
    EXPECT_EQ(unit2.at("reason"), "motor-speed=120 not confirmed");
    // The fourth record is the first unit again. It starts from the 120 saved in its first pass,
    // where the first record started from 80.
    EXPECT_EQ(json::parse(records[3]).at("before").at("motor-speed"), 120);
}

// The time from a stand-in's first request to its last.
struct Span {
    std::chrono::steady_clock::time_point first;
    std::chrono::steady_clock::time_point last;
};
Span requestSpan(const SimulatedDevice& device) {
    const auto frames = device.received();
    if (frames.empty()) return {};
    return {frames.front().at, frames.back().at};
}

TEST_F(ProductionTest, AStationProvisionsUpToJobsUnitsAtOnceNumberedAsTheirPortsAppeared) {
    storeCode();
    const auto profile = writeProfile(lineProfile());
    const struct {
        const char* jobs;
        bool together;
    } cases[] = {{"1", false}, {"3", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("--jobs ") + c.jobs);
        // Present before the start: they appear in name order. Slow replies all round, and the
        // first unit's reads and saves slower still (by more than a session's end may vary),
        // so that it ends last when units overlap: each within the time a reply is allowed.
        const auto replyTimeout = timingAt(ROOMY_TIME_SCALE).replyTimeout;
        Unit a(m_ports.path(), "a");
        Unit b(m_ports.path(), "b");
        Unit d(m_ports.path(), "d");
        for (Unit* unit : {&a, &b, &d}) {
            unit->device().setReplyDelay(replyTimeout * 3 / 100);
            unit->plug();
        }
        for (const char letter : {'G', 'R', 'S'})
            a.device().setReplyDelayFor(letter, replyTimeout / 2);

        auto environment = env();
        environment.insert(testTimeEnvironment(ROOMY_TIME_SCALE));
        const auto result = runCli({"provision", "--wait", "--jobs", c.jobs, "--count", "3",
                                    "--access-code-stdin", profile},
                                   environment, "4711\n");
        EXPECT_EQ(result.status, 0) << result.err;
        auto lines = result.outLines();
        ASSERT_EQ(lines.size(), 3u) << result.out;
        const std::string first = "unit 1: PASS " + a.port() + " revision 3.1-a";
        if (c.together) {
            EXPECT_EQ(lines.back(), first) << "lines print as units end";
            std::sort(lines.begin(), lines.end());
        }
        EXPECT_EQ(lines,
                  (std::vector<std::string>{first, "unit 2: PASS " + b.port() + " revision 3.1-b",
                                            "unit 3: PASS " + d.port() + " revision 3.1-d"}));
        // Each unit got its own saves and its own Save & Exit on its own port.
        // The stand-in takes Save & Exit after its reply delay, perhaps after the tool ended.
        for (Unit* unit : {&a, &b, &d}) {
            EXPECT_TRUE(waitFor([&] { return unit->device().saveCount() == 1; }, 5s))
                << unit->port();
            EXPECT_EQ(unit->device().settings(), lineProfile()) << unit->port();
        }
        // With one job the next unit's first request comes after the last of the one before.
        const Span spanA = requestSpan(a.device());
        const Span spanB = requestSpan(b.device());
        EXPECT_EQ(spanB.first < spanA.last, c.together);
    }
}

TEST_F(ProductionTest, AStationStoppedByASignalLetsTheUnitsUnderWayEndAndStartsNoOther) {
    storeCode();
    const auto profile = writeProfile(lineProfile());
    Unit a(m_ports.path(), "a");
    Unit b(m_ports.path(), "b");
    Unit c(m_ports.path(), "c");
    // A slow pace: the signal must come while both saves wait for their slowed echo (well
    // within the reply time-out), the first perhaps since long before the second's began.
    for (Unit* unit : {&a, &b}) {
        unit->device().setReplyDelayFor('S', timingAt(SLOW_TIME_SCALE).replyTimeout * 3 / 5);
        unit->plug();
    }
    auto environment = env();
    environment.insert(testTimeEnvironment(SLOW_TIME_SCALE));
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        a.device().clearReceived();
        b.device().clearReceived();
        CliProcess tool({"provision", "--wait", "--jobs", "2", "--access-code-stdin", profile},
                        environment, "4711\n");
        // Both are in their slow save; a third unit waits for a free job.
        for (Unit* unit : {&a, &b}) ASSERT_TRUE(unit->device().waitForRequest('S', 30s));
        c.plug();
        tool.signal(signal);
        const auto result = tool.wait(30s);
        c.unplug();
        EXPECT_EQ(result.status, 0) << result.err;
        auto lines = result.outLines();
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, (std::vector<std::string>{"unit 1: PASS " + a.port() + " revision 3.1-a",
                                                   "unit 2: PASS " + b.port() + " revision 3.1-b"}))
            << result.out;
        EXPECT_TRUE(c.device().received().empty()) << "no unit starts after the signal";
        // For the second round (the next open puts the units back in configuration).
        for (Unit* unit : {&a, &b}) unit->device().setSettings(sim::Settings{});
    }
}

TEST_F(ProductionTest, AProfilesMotorTestRunsBeforeSaveAndExitAndFailsAUnitOutsideItsLimits) {
    storeCode();
    const json limits = {{"current", {{"max", 400}}}, {"samples-per-pass", {{"min", 3}}}};
    const auto profile = writeProfile(lineProfile(), "profile.json", {{"motor-test", limits}});
    const auto record = (m_files.path() / "record.jsonl").string();
    Unit good(m_ports.path(), "good");
    Unit weak(m_ports.path(), "weak");
    weak.device().setMotorPace(5ms, 2);  // two samples a pass: below the minimum

    CliProcess tool(
        {"provision", "--wait", "--count", "2", "--record", record, "--access-code-stdin", profile},
        env(), "4711\n");
    good.plug();
    ASSERT_TRUE(waitFor([&] { return tool.out().find("unit 1:") != std::string::npos; }, 30s))
        << tool.out();
    weak.plug();
    const auto result = tool.wait(60s);
    EXPECT_EQ(result.status, 1) << result.err;
    const auto lines = result.outLines();
    ASSERT_EQ(lines.size(), 2u) << result.out;
    EXPECT_EQ(lines[0], "unit 1: PASS " + good.port() + " revision 3.1-good");
    EXPECT_EQ(lines[1], "unit 2: FAIL " + weak.port() +
                            " motor test: pass 1: 2 samples is below the minimum 3");

    // The test comes after the saves and the read after them, Save & Exit only after a pass.
    std::string letters;
    for (const auto& frame : good.device().received()) {
        if (frame.letter() != 'V') letters += frame.letter();
    }
    EXPECT_EQ(letters, "BGRSGMZ");
    EXPECT_EQ(good.device().saveCount(), 1);
    EXPECT_EQ(weak.device().saveCount(), 0);
    const auto weakFrames = weak.device().received();
    EXPECT_EQ(std::count_if(weakFrames.begin(), weakFrames.end(),
                            [](const auto& f) { return f.letter() == 'M'; }),
              1);

    const auto records = readLines(record);
    ASSERT_EQ(records.size(), 2u);
    const json passed = json::parse(records[0]);
    const json failed = json::parse(records[1]);
    ASSERT_EQ(passed.at("motor-test").size(), 2u) << records[0];
    EXPECT_EQ(passed.at("motor-test")[0].at("currents").size(), 10u);
    EXPECT_TRUE(passed.at("motor-test")[1].at("end").is_number());
    EXPECT_EQ(failed.at("result"), "FAIL");
    EXPECT_EQ(failed.at("reason"), "motor test: pass 1: 2 samples is below the minimum 3");
    ASSERT_EQ(failed.at("motor-test").size(), 2u) << records[1];
    EXPECT_EQ(failed.at("motor-test")[1].at("currents").size(), 2u);
}

// Without --wait the tool does not wait for a unit: with none plugged in it ends with status 3,
// and with one it provisions that and exits.
TEST_F(ProductionTest, ProvisionWithoutWaitTakesTheOneDeviceFoundNow) {
    storeCode();
    const auto profile = writeProfile(sim::Settings{});  // what the unit already holds
    auto result = run({"provision", "--access-code-stdin", profile}, "4711\n");
    EXPECT_EQ(result.status, 3) << result.err;  // nothing plugged in

    Unit unit(m_ports.path(), "one");
    unit.plug();
    result = run({"provision", "--access-code-stdin", profile}, "4711\n");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "unit 1: PASS " + unit.port() + " revision 3.1-one\n");
    // The final save is sent even when no setting had to change.
    EXPECT_EQ(unit.device().saveCount(), 1);
    for (const auto& frame : unit.device().received()) {
        EXPECT_EQ(std::string("CIRLST").find(frame.letter()), std::string::npos)
            << "nothing differs, so nothing is saved: " << frame.text();
    }
}

TEST_F(ProductionTest, ProvisionChecksProfileRecordAndCodeBeforeOpeningAPort) {
    storeCode();
    Unit unit(m_ports.path(), "idle");
    unit.plug();
    const auto good = writeProfile(lineProfile());
    const auto bad = (m_files.path() / "bad.json").string();
    std::ofstream(bad)
        << R"({"format": "vornix-settings", "version": 1, "settings": {"pos-rotation": 1}})";
    const struct {
        std::vector<std::string> args;
        std::optional<std::string> input;
        int status;
    } cases[] = {
        {{"provision", "--access-code-stdin", bad}, "4711\n", 2},
        {{"provision", "--access-code-stdin", (m_files.path() / "missing.json").string()},
         "4711\n",
         2},
        {{"provision", "--access-code-stdin", "--record", (m_files.path() / "no" / "r").string(),
          good},
         "4711\n",
         2},
        {{"provision", "--count", "2", "--access-code-stdin", good},
         "4711\n",
         2},  // --count needs --wait
        {{"provision", "--jobs", "2", "--access-code-stdin", good}, "4711\n", 2},
        {{"provision", "--wait", "--jobs", "0", "--access-code-stdin", good}, "4711\n", 2},
        {{"provision", "--wait", "--jobs", "-1", "--access-code-stdin", good}, "4711\n", 2},
        {{"provision", "--wait", "--jobs", "65", "--access-code-stdin", good}, "4711\n", 2},
        {{"provision", "--wait", "--jobs", "0x2", "--access-code-stdin", good}, "4711\n", 2},
        {{"provision", "--wait", "--jobs", "2.0", "--access-code-stdin", good}, "4711\n", 2},
        {{"provision", "--access-code-stdin", good}, "1111\n", 4},
        {{"provision", good}, "4711\n", 4},  // stdin is not a terminal: no prompt, at once
    };
    for (const auto& c : cases) {
        const auto result = run(c.args, c.input);
        EXPECT_EQ(result.status, c.status) << c.args.back() << ": " << result.err;
        EXPECT_EQ(result.out, "");
    }
    EXPECT_TRUE(unit.device().received().empty()) << "nothing may be sent";
}

// The tool starts with no unit present and is interrupted after the first unit's line has
// appeared. The status is 0, not the 130 that an interrupted watch gives, because stopping is the
// normal end of an open-ended --wait.
TEST_F(ProductionTest, ProvisionWaitEndsAtSigintAfterTheUnitUnderWay) {
    storeCode();
    const auto profile = writeProfile(lineProfile());
    CliProcess tool({"provision", "--wait", "--access-code-stdin", profile}, env(), "4711\n");
    Unit unit(m_ports.path(), "only");
    unit.plug();
    ASSERT_TRUE(waitFor([&] { return !tool.out().empty(); }, 30s));
    tool.signal(SIGINT);
    const auto result = tool.wait(10s);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "unit 1: PASS " + unit.port() + " revision 3.1-only\n");
}

TEST_F(ProductionTest, ProvisionWaitStillSeesUnitsWhereInotifyRefusesItsWatches) {
    storeCode();
    const auto profile = writeProfile(lineProfile());
    auto environment = env();
    environment["VORNIX_TEST_NO_FOLDER_WATCH"] = "1";
    CliProcess tool({"provision", "--wait", "--count", "2", "--access-code-stdin", profile},
                    environment, "4711\n");
    Unit early(m_ports.path(), "early");
    early.plug();
    ASSERT_TRUE(waitFor([&] { return !tool.out().empty(); }, 30s)) << tool.err();
    Unit later(m_ports.path(), "later");
    later.plug();
    const auto result = tool.wait(30s);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.outLines(),
              (std::vector<std::string>{"unit 1: PASS " + early.port() + " revision 3.1-early",
                                        "unit 2: PASS " + later.port() + " revision 3.1-later"}));
}

TEST_F(ProductionTest, ARunThatFoundNoUnitLeavesNoRecordFileItMade) {
    storeCode();
    const auto profile = writeProfile(lineProfile());
    for (const char* name : {"new.jsonl", "new.db"}) {
        SCOPED_TRACE(name);
        const auto made = m_files.path() / name;
        const auto kept = m_files.path() / (std::string("kept-") + name);
        std::ofstream{kept};  // there before the run: it stays, empty as it was
        for (const auto& target : {made, kept}) {
            const auto result =
                run({"provision", "--record", target.string(), "--access-code-stdin", profile},
                    "4711\n");
            EXPECT_EQ(result.status, 3) << result.err;
        }
        EXPECT_FALSE(std::filesystem::exists(made));
        EXPECT_TRUE(std::filesystem::exists(kept));
    }
}

// Covers four statuses: 0 for no difference, 5 for some, 2 for a file that cannot be read and 3
// for no device.
TEST_F(ProductionTest, DiffSaysWhatDiffersAndExitsFive) {
    Unit unit(m_ports.path(), "diff");
    unit.plug();
    const auto same = writeProfile(sim::Settings{}, "same.json");
    const auto other = writeProfile(lineProfile(), "other.json");
    auto result = run({"diff", same});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");

    result = run({"diff", other});
    EXPECT_EQ(result.status, 5) << result.err;
    // Only the two settings changed by lineProfile are listed, in the order of the settings file;
    // the four equal ones are left out.
    EXPECT_EQ(result.out, "pos-rotation device=3 file=5\nmotor-speed device=80 file=120\n");

    result = run({"diff", "--json", other});
    EXPECT_EQ(result.status, 5) << result.err;
    const json differences = json::parse(result.out).at("differences");
    ASSERT_EQ(differences.size(), 2u);
    EXPECT_EQ(differences[1], (json{{"name", "motor-speed"}, {"device", 80}, {"file", 120}}));
    EXPECT_EQ(json::parse(run({"diff", "--json", same}).out),
              json::parse(R"({"differences": []})"));

    EXPECT_EQ(run({"diff", (m_files.path() / "missing.json").string()}).status, 2);
    unit.unplug();
    // The same command gave 0 while the unit was plugged in, so the 3 comes from the missing
    // device alone.
    EXPECT_EQ(run({"diff", same}).status, 3);
}

// Every setting is compared, the last of the table too: with all six different each has its
// line in the settings' order, and a difference in the last one alone is still a difference.
TEST_F(ProductionTest, DiffReportsADifferenceInEachOfTheSixSettings) {
    Unit unit(m_ports.path(), "six");
    unit.plug();
    const sim::Settings held;  // what the unit holds
    const struct {
        const char* name;
        std::uint16_t sim::Settings::*field;
    } fields[] = {{"pos-rotation", &sim::Settings::posRotation},
                  {"neg-rotation", &sim::Settings::negRotation},
                  {"cycle-timeout", &sim::Settings::cycleTimeoutMins},
                  {"motor-speed", &sim::Settings::motorSpeed},
                  {"current-limit", &sim::Settings::currThreshold},
                  {"ir-detection", &sim::Settings::minIRDetection}};
    const auto changed = [&](std::size_t from) {
        sim::Settings profile = held;
        std::string lines;
        for (std::size_t i = from; i < std::size(fields); ++i) {
            const auto& f = fields[i];
            profile.*f.field = static_cast<std::uint16_t>(held.*f.field + 1);
            lines += std::string(f.name) + " device=" + std::to_string(held.*f.field) +
                     " file=" + std::to_string(profile.*f.field) + "\n";
        }
        return std::make_pair(profile, lines);
    };
    for (const std::size_t from : {std::size_t{0}, std::size(fields) - 1}) {
        SCOPED_TRACE(from == 0 ? "all six differ" : "only the last differs");
        const auto [profile, lines] = changed(from);
        const auto result = run({"diff", writeProfile(profile, "changed.json")});
        EXPECT_EQ(result.status, 5) << result.err;
        EXPECT_EQ(result.out, lines);
    }
}

// A record line that cannot be written (no room for it: the file may not grow) fails the run,
// for the one unit found now and for a unit of a --wait run alike.
TEST_F(ProductionTest, ARecordThatCannotBeWrittenFailsProvision) {
    storeCode();
    const auto profile = writeProfile(sim::Settings{});  // what the unit holds: it passes
    const auto record = (m_files.path() / "record.jsonl").string();
    Unit unit(m_ports.path(), "full");
    unit.plug();
    const auto noRoom = inShell(R"(ulimit -f 0; trap '' XFSZ; exec "$0" "$@")");
    for (const bool wait : {false, true}) {
        SCOPED_TRACE(wait ? "--wait" : "the one unit found now");
        std::vector<std::string> args{"provision", "--record", record, "--access-code-stdin",
                                      profile};
        if (wait) args.insert(args.begin() + 1, {"--wait", "--count", "1"});
        const auto result = runCli(args, env(), "4711\n", noRoom);
        EXPECT_EQ(result.status, 1) << result.out << result.err;
        EXPECT_NE(result.err.find("cannot write the record"), std::string::npos) << result.err;
    }
}

// A port name and a device text with bytes that are not UTF-8 keep a trace of those bytes in
// every JSON text, a record line included: the value is never the text with them left out.
TEST_F(ProductionTest, BytesThatAreNotUtf8AreNeverDroppedFromJson) {
    storeCode();
    Unit unit(m_ports.path(),
              "a\xff"
              "b");  // revision "3.1-a\xffb"
    unit.plug();
    const std::string revision =
        "3.1-a\xff"
        "b";
    const auto expectKept = [](const json& value, const std::string& original) {
        std::string withoutThem = original;
        std::erase(withoutThem, '\xff');
        ASSERT_TRUE(value.is_string()) << value;
        EXPECT_NE(value.get<std::string>(), withoutThem);
        EXPECT_FALSE(value.get<std::string>().empty());
    };

    const json ports = json::parse(run({"ports", "--json"}).out);
    ASSERT_EQ(ports.size(), 1u);
    expectKept(ports[0].at("path"), unit.port());
    const json info = json::parse(run({"info", "--json"}).out);
    expectKept(info.at("port"), unit.port());
    expectKept(info.at("revision"), revision);

    const auto record = m_files.path() / "record.jsonl";
    const auto result = run({"provision", "--record", record.string(), "--access-code-stdin",
                             writeProfile(sim::Settings{})},
                            "4711\n");
    ASSERT_EQ(result.status, 0) << result.err;
    const auto lines = readLines(record);
    ASSERT_EQ(lines.size(), 1u);
    const json line = json::parse(lines[0]);
    expectKept(line.at("port"), unit.port());
    expectKept(line.at("revision"), revision);
}

TEST_F(ProductionTest, EveryJsonShapeParses) {
    storeCode();
    Unit unit(m_ports.path(), "json");
    unit.plug();
    unit.device().setBatteryRaw(1332);

    const json ports = json::parse(run({"ports", "--json"}).out);
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].at("path"), unit.port());
    EXPECT_EQ(ports[0].at("target"), unit.device().slavePath());

    const json info = json::parse(run({"info", "--json"}).out);
    // Compares the whole object regardless of key order, so an extra or missing key fails as well
    // as a wrong value.
    EXPECT_EQ(info, (json{{"port", unit.port()},
                          {"revision", "3.1-json"},
                          {"battery", 12.0},
                          {"battery-raw", 1332}}));

    // 'T' saves cycle-timeout, the second assignment, so the report has one saved setting, one not
    // confirmed and none left to send.
    unit.device().setFault('T', Fault::WrongEcho);
    auto result = run({"set", "--json", "pos-rotation=4", "cycle-timeout=60"});
    EXPECT_EQ(result.status, 1);
    // In nlohmann::json the inner {"pos-rotation"} becomes an array of one string. The empty list
    // needs json::array(), because {} would become null.
    EXPECT_EQ(json::parse(result.out), (json{{"saved", {"pos-rotation"}},
                                             {"not-confirmed", {"cycle-timeout"}},
                                             {"not-sent", json::array()}}));
    unit.device().clearFaults();
    // Unlike provision, restore saves all six settings, including those the device already holds.
    result =
        run({"restore", "--json", "--access-code-stdin", writeProfile(lineProfile())}, "4711\n");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(json::parse(result.out).at("saved").size(), 6u);

    unit.device().setIR(321);
    result = run({"watch", "ir", "--count", "2", "--json"});
    EXPECT_EQ(result.status, 0) << result.err;
    const auto readings = result.outLines();
    ASSERT_EQ(readings.size(), 2u);
    for (const auto& line : readings) {
        const json reading = json::parse(line);
        EXPECT_TRUE(isLocalTimestamp(reading.at("time").get<std::string>()));
        EXPECT_EQ(reading.at("sensor"), "ir");
        EXPECT_EQ(reading.at("value"), 321);
    }

    unit.device().setReed(1);
    result = run({"watch", "reed", "--count", "2", "--csv"});
    EXPECT_EQ(result.status, 0) << result.err;
    const auto rows = result.outLines();
    // --count counts readings, not lines: two readings and the header make three.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "time,sensor,value");
    for (std::size_t i = 1; i < rows.size(); ++i) {
        // The timestamp has no comma of its own, so the first one ends it. The rest keeps its
        // leading comma, hence ",reed,1".
        const auto comma = rows[i].find(',');
        EXPECT_TRUE(isLocalTimestamp(rows[i].substr(0, comma))) << rows[i];
        EXPECT_EQ(rows[i].substr(comma), ",reed,1");
    }
    // The two output formats exclude each other, which is a usage error.
    EXPECT_EQ(run({"watch", "ir", "--json", "--csv"}).status, 2);
}

TEST_F(ProductionTest, WatchReconnectGoesOnWhenTheDeviceAnswersAgain) {
    const struct {
        const char* name;
        bool pull;  // pull the cable; else the device falls silent with its port still there
        // inotify refuses the port folders their watch (its limit reached): while no port is
        // there, only the look at the scan's pace finds the device again.
        bool unwatchable;
    } cases[] = {{"pulled and plugged again with another revision", true, false},
                 {"silent, then answering again", false, false},
                 {"pulled and plugged again, the port folders not watched", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Unit unit(m_ports.path(), "watch");
        unit.plug();
        unit.device().setIR(100);
        auto environment = env();
        if (c.unwatchable) environment["VORNIX_TEST_NO_FOLDER_WATCH"] = "1";
        CliProcess tool({"watch", "ir", "--reconnect", "--csv"}, environment);
        const auto rows = [&] {
            const std::string out = tool.out();
            return std::count(out.begin(), out.end(), '\n');
        };
        ASSERT_TRUE(waitFor([&] { return rows() >= 2; }, 15s)) << tool.out();
        if (c.pull)
            unit.unplug();
        else
            unit.device().setSilentFor("NBV");
        ASSERT_TRUE(waitFor(
            [&] { return tool.err().find("waiting for the device") != std::string::npos; }, 20s))
            << tool.err();
        const auto before = rows();
        unit.device().setIR(200);
        if (c.pull) {
            unit.device().setRevision("3.2-watch");
            unit.plug();
        } else {
            unit.device().clearFaults();
        }
        ASSERT_TRUE(waitFor([&] { return rows() >= before + 2; }, 30s)) << tool.err();
        tool.signal(SIGINT);
        const auto result = tool.wait(10s);
        EXPECT_EQ(result.status, 128 + SIGINT) << result.err;
        const auto lines = result.outLines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "time,sensor,value"), 1) << "one header";
        EXPECT_NE(lines.back().find(",ir,200"), std::string::npos) << lines.back();
        const bool saysRevision =
            result.err.find("with revision 3.2-watch (was 3.1-watch)") != std::string::npos;
        EXPECT_EQ(saysRevision, c.pull) << result.err;
    }
}

// The doctor's findings for one port, from its --json report.
json portFindings(const json& report, const std::string& path) {
    // A path that is not in the report falls through to an empty list, in which finding() then
    // finds nothing.
    for (const auto& port : report.at("ports")) {
        if (port.at("path") == path) return port.at("findings");
    }
    return json::array();
}

// Gives the first finding with that check name, or null if there is none. at() throws on null, so
// a missing finding fails the test instead of passing unnoticed.
json finding(const json& findings, const std::string& check) {
    for (const auto& f : findings) {
        if (f.at("check") == check) return f;
    }
    return json();
}

TEST_F(ProductionTest, DoctorNamesTheProcessThatHoldsThePort) {
    Unit unit(m_ports.path(), "held");
    unit.plug();
    auto result = run({"doctor"});
    EXPECT_EQ(result.status, 0) << result.out;  // a free port, nothing in the way

    // This test process holds the port exclusively, as a terminal program left open would.
    const int fd = ::open(unit.port().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // LOCK_NB makes a lock that is already taken fail at once instead of hanging the test.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    result = run({"doctor"});
    // Both reports are taken while the port is still held. The checks follow after the close, so a
    // failing one cannot leave it locked.
    const auto jsonResult = run({"doctor", "--json"});
    ::close(fd);
    EXPECT_EQ(result.status, 1);
    // test_cli is the name of this test's own process, so giving the test program another name
    // would change the expected text.
    const std::string holder = "held by PID " + std::to_string(::getpid()) + " (test_cli)";
    EXPECT_NE(result.out.find(holder), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("fix: close test_cli (or: kill " + std::to_string(::getpid()) + ")"),
              std::string::npos)
        << result.out;

    result = jsonResult;
    EXPECT_EQ(result.status, 1);
    const json report = json::parse(result.out);
    EXPECT_EQ(report.at("ok"), false);
    const json findings = portFindings(report, unit.port());
    EXPECT_EQ(finding(findings, "node").at("detail"), unit.device().slavePath());
    // Being allowed to open the port and the port being in use are separate findings: here access
    // is in order and only the holder is a problem.
    EXPECT_EQ(finding(findings, "access").at("problem"), false);
    EXPECT_EQ(finding(findings, "holder").at("problem"), true);
    EXPECT_EQ(finding(findings, "holder").at("detail"), holder);
    // A fix may be offered only for a problem; a finding that reports none must have null there.
    for (const auto& f : report.at("machine"))
        EXPECT_TRUE(f.at("fix").is_null() || f.at("problem") == true);

    unit.unplug();
    result = run({"doctor", "--json"});
    EXPECT_EQ(result.status, 1);  // no candidate port at all
    // With no port to list, the finding moves to the part about the machine.
    EXPECT_EQ(finding(json::parse(result.out).at("machine"), "ports").at("problem"), true);
}

TEST_F(ProductionTest, DoctorExplainsAPortThisUserMayNotOpen) {
    Unit unit(m_ports.path(), "locked");
    unit.plug();
    // Root may open anything, so then the doctor runs as nobody.
    std::vector<std::string> wrapper;
    // Mode bits do not stop root, so root has to become another user first. The folder is opened
    // to that user so that the tool can find the link and is refused at the device itself, whose
    // 0600 shuts out everyone but its owner.
    if (::geteuid() == 0) {
        if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv to drop root";
        wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        std::filesystem::permissions(m_ports.path(), std::filesystem::perms(0755));
        std::filesystem::permissions(unit.device().slavePath(), std::filesystem::perms(0600));
    } else {
        // Without root the test's user owns the device, so the owner's bits have to go too.
        std::filesystem::permissions(unit.device().slavePath(), std::filesystem::perms::none);
    }
    // The wrapper stays empty for an ordinary user, and the tool then runs directly.
    const auto result =
        runCli({"doctor", "--json"}, {{"VORNIX_PORT_DIRS", m_ports.path().string()}}, std::nullopt,
               wrapper);
    EXPECT_EQ(result.status, 1) << result.err;
    const json access = finding(portFindings(json::parse(result.out), unit.port()), "access");
    EXPECT_EQ(access.at("problem"), true) << access;
    // rfind with position 0 tests for a prefix. The group name after it depends on the machine and
    // is left open.
    EXPECT_EQ(access.at("detail").get<std::string>().rfind("permission denied (group ", 0), 0u)
        << access;
    EXPECT_FALSE(access.at("fix").get<std::string>().empty());
}

}  // namespace
}  // namespace vornix::test
