// vornix-conf run as a child process against the device stand-in over a pty, the way a user or a
// script runs it: each command's output, exit status and the exact bytes the device received.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "common/CliFixture.h"
#include "support/UniqueFd.h"

namespace vornix::test {
namespace {

TEST_F(CliTest, PortsListsTheCandidatesInListOrderAndOpensNothing) {
    // Only paths holding the product word in this exact case are candidates.
    std::ofstream(m_ports.path() / "cu.Vornix-aaa");
    std::ofstream(m_ports.path() / "cu.vornix-lower");
    std::ofstream(m_ports.path() / "ttyOther");
    auto result = run({"ports"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              (m_ports.path() / "cu.Vornix-aaa").string() + "\n" + m_device->portPath() + "\n");
    EXPECT_EQ(result.err, "");

    // With --port the given path takes the place of the candidates found in the folders and is
    // printed as it stands.
    result = run({"--port", "/dev/some-port", "ports"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "/dev/some-port\n");

    // The unnamed TempDir lives until the end of the full expression, so the empty folder still
    // exists while the command runs. Having no candidate is a success with empty output here,
    // whereas get exits with 3 in the same situation (see CliNoDevice).
    result = runCli({"ports"}, {{"VORNIX_PORT_DIRS", TempDir().path().string()}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(m_device->received().empty());
}

TEST_F(CliTest, InfoShowsPortRevisionAndBatteryAndReturnsPromptly) {
    // The expected pairs fit 111 raw counts to the volt: 1332 / 111 = 12.0 here, and 1000 / 111 =
    // 9.009 in the rounding test below.
    m_device->setBatteryRaw(1332);
    // The measured time covers the child's start, connect and exit, so a pause at any of these
    // stages would count against the 3 s limit. The steady clock is not moved by changes of the
    // system time.
    const auto started = std::chrono::steady_clock::now();
    const auto result = run({"info"});
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.outLines(),
              (std::vector<std::string>{"port: " + m_device->portPath(), "revision: 4.2-test",
                                        "battery: 12.0 V", "battery-raw: 1332"}));
    EXPECT_EQ(result.err, "");
    const auto frames = m_device->received();
    // The assertion ends the test before the indexing below could run past the end. It asks for at
    // least two frames, so later ones are tolerated; what matters is that identification (B) comes
    // first and the battery read (V) second.
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[0].bytes, "B\n\r");
    EXPECT_EQ(frames[1].bytes, "V\n\r");
    // No wait for the scan loop's 3 s keep-alive pause or its 1 s pauses after the stop.
    EXPECT_LT(took, 3s);
}

TEST_F(CliTest, InfoRoundsTheBatteryToOneDecimal) {
    m_device->setBatteryRaw(1000);  // 9.009 V
    const auto result = run({"--port", m_device->portPath(), "info"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.outLines().at(2), "battery: 9.0 V");
    EXPECT_EQ(result.outLines().at(3), "battery-raw: 1000");
}

TEST_F(CliTest, DeviceFailuresAreExitOne) {
    const struct {
        std::vector<std::string> args;
        char letter;
        Fault fault;
    } cases[] = {
        {{"get"}, 'G', Fault::Silent},
        {{"get"}, 'G', Fault::NonNumeric},
        {{"backup"}, 'G', Fault::NoContent},
    };
    for (const auto& c : cases) {
        m_device->clearFaults();
        m_device->setFault(c.letter, c.fault);
        const auto result = run(c.args);
        EXPECT_EQ(result.status, 1) << c.args[0] << " " << c.letter;
        // Output must stay empty on a failure, so a script reading it never takes a partial result
        // for a complete one.
        EXPECT_EQ(result.out, "") << c.args[0];
        expectOneFailureLine(result);
    }
}

TEST_F(CliTest, GetPrintsTheSixSettingsInNameOrderFromOneRead) {
    // The initialiser's order is current limit, IR detection, positive rotation, negative
    // rotation, motor speed, cycle timeout, which is not the order printed. All six values differ,
    // so a mix-up of two settings shows in the output.
    m_device->setSettings({250, 40, 3, 2, 80, 90});
    auto result = run({"get"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "pos-rotation=3\nneg-rotation=2\ncycle-timeout=90\nmotor-speed=80\n"
              "current-limit=250\nir-detection=40\n");
    // One G request brings all six settings. The comparison holds although each connect also sends
    // B and V, because commandRequests() leaves those two out.
    EXPECT_EQ(commandRequests(), std::vector<std::string>{"G\n\r"});

    // The JSON is compared as text, so the key order and the unquoted numbers are part of what
    // scripts can rely on.
    result = run({"get", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              R"({"pos-rotation":3,"neg-rotation":2,"cycle-timeout":90,"motor-speed":80,)"
              R"("current-limit":250,"ir-detection":40})"
              "\n");
}

TEST_F(CliTest, GetFailsWhenASettingIsMissing) {
    m_device->setSettingsOrder("slcti");  // five frames: the rotation "r" never comes
    const auto result = run({"get"});
    EXPECT_EQ(result.status, 1);
    expectOneFailureLine(result);
}

TEST_F(CliTest, SetSavesEachInTheOrderGivenVerifiedByTheEcho) {
    // The values 0 and 65535 are the two ends of an unsigned 16-bit setting; 70000 and -1 are
    // refused in the usage test below. These three settings need no access code, unlike
    // motor-speed and ir-detection.
    const auto result = run({"set", "cycle-timeout=0", "pos-rotation=4", "neg-rotation=65535"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "cycle-timeout=0 saved\npos-rotation=4 saved\nneg-rotation=65535 saved\n");
    EXPECT_EQ(result.err, "");
    // The requests follow the order of the arguments (T, R, L), not the name order that get
    // prints.
    EXPECT_EQ(commandRequests(), (std::vector<std::string>{"T0\n\r", "R4\n\r", "L65535\n\r"}));
    const auto stored = m_device->settings();
    EXPECT_EQ(stored.cycleTimeoutMins, 0);
    EXPECT_EQ(stored.posRotation, 4);
    EXPECT_EQ(stored.negRotation, 65535);
}

TEST_F(CliTest, SetAttemptsEverySaveAndExitsOneIfAnyIsNotConfirmed) {
    // The fault hits only R, the first save, so the second can succeed only if the command goes on
    // after a failure. The one unconfirmed save still decides the exit status.
    m_device->setFault('R', Fault::WrongEcho);
    const auto result = run({"set", "pos-rotation=4", "neg-rotation=5"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "pos-rotation=4 not confirmed\nneg-rotation=5 saved\n");
    expectOneFailureLine(result, "not confirmed");
    EXPECT_EQ(commandRequests(), (std::vector<std::string>{"R4\n\r", "L5\n\r"}));
}

TEST_F(CliTest, UsageErrorsAreExitTwoAndSendNothing) {
    // With a code stored and the right one on the input of each run, the cases using
    // --access-code-stdin cannot fail at the gate with status 4. Their status 2 must come from the
    // bad value or file.
    storeCode("4711");
    // A lone brace is a file that opens but does not parse; missing.json covers the one that does
    // not open.
    std::ofstream(m_config.path() / "not-json.json") << "{";
    const std::vector<std::vector<std::string>> cases = {
        {"frobnicate"},
        {"set"},
        {"set", "speed=3"},
        {"set", "pos-rotation"},
        {"set", "pos-rotation=70000"},
        {"set", "pos-rotation=-1"},
        {"set", "pos-rotation=0x10"},
        // a bad value is found before the access code is asked for
        {"set", "--access-code-stdin", "motor-speed=150", "ir-detection=abc"},
        {"watch"},
        {"watch", "reed", "--count", "0"},
        {"motor-test", "--timeout", "-1"},
        {"restore"},
        {"restore", (m_config.path() / "missing.json").string()},
        {"restore", "--access-code-stdin", (m_config.path() / "not-json.json").string()},
        {"backup", (m_config.path() / "no-such-folder" / "b.json").string()},
        {"--port"},
    };
    for (const auto& args : cases) {
        const auto result = run(args, "4711\n");
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        EXPECT_EQ(result.status, 2) << joined << result.err;
        EXPECT_EQ(result.out, "") << joined;
        expectOneFailureLine(result);
    }
    // The received frames are not cleared between runs, so this one check covers the whole table.
    // It includes backup into a folder that does not exist, which must be refused before the
    // device is read.
    EXPECT_TRUE(m_device->received().empty());
}

TEST_F(CliTest, AdvancedSettingsNeedTheRightAccessCode) {
    // The command mixes an ordinary setting with an advanced one. A refused code must hold back
    // pos-rotation too, so the gate is passed before the first save and not just before the
    // advanced one.
    const std::vector<std::string> set = {"set", "--access-code-stdin", "pos-rotation=7",
                                          "motor-speed=150"};
    // No code configured: the gate never opens.
    auto result = run(set, "4711\n");
    EXPECT_EQ(result.status, 4);
    expectOneFailureLine(result, "no access code is configured");

    storeCode("4711");
    const std::string stored = readFile(codeFile());
    // An empty file would also pass the search for the code below, so the file must be shown to
    // hold something first.
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(stored.find("4711"), std::string::npos);

    // The code 47111 starts with the right one, so a comparison of the first four characters would
    // let it in. An empty string means the input ends without any line.
    const struct {
        std::vector<std::string> args;
        std::optional<std::string> input;
    } refused[] = {
        {set, "1234\n"},
        {set, "47111\n"},
        {set, ""},
        // no --access-code-stdin and no terminal to prompt on
        {{"set", "motor-speed=150"}, "4711\n"},
    };
    for (const auto& c : refused) {
        result = run(c.args, c.input);
        EXPECT_EQ(result.status, 4) << c.args.size() << " " << c.input.value_or("(none)");
        EXPECT_EQ(result.out, "");
        expectOneFailureLine(result);
    }
    EXPECT_TRUE(m_device->received().empty()) << "a refused code must send nothing";

    // The right code is accepted with a carriage return before the line feed, so neither character
    // may count as part of the code.
    result = run(set, "4711\r\n");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "pos-rotation=7 saved\nmotor-speed=150 saved\n");
    EXPECT_EQ(commandRequests(), (std::vector<std::string>{"R7\n\r", "S150\n\r"}));
    EXPECT_EQ(m_device->settings().motorSpeed, 150);
}

TEST_F(CliTest, AccessCodeSetStoresOnlyFourDigitCodes) {
    // A line feed alone is an empty answer, while the empty string is an input that ends at once;
    // both are refused. The check for the file sits inside the loop, so the failure message names
    // the input that created it.
    for (const char* bad : {"123\n", "12345\n", "12a4\n", "\n", ""}) {
        const auto result = run({"access-code", "set"}, std::string(bad));
        EXPECT_EQ(result.status, 2) << '"' << bad << '"';
        expectOneFailureLine(result);
        EXPECT_FALSE(std::filesystem::exists(codeFile())) << bad;
    }
    // The leading zero counts: 0815 has four digits and must be accepted, which would fail if the
    // code were handled as the number 815.
    const auto result = run({"access-code", "set"}, "0815\n");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(readFile(codeFile()).find("0815"), std::string::npos);
    // A new code replaces the old one.
    storeCode("2222");
    // The old code is tried first and must be refused with 4, then the new one must pass. Together
    // they show that the code was replaced and not added.
    EXPECT_EQ(run({"set", "--access-code-stdin", "ir-detection=5"}, "0815\n").status, 4);
    EXPECT_EQ(run({"set", "--access-code-stdin", "ir-detection=5"}, "2222\n").status, 0);
}

TEST_F(CliTest, AtATerminalTheCodeIsAskedForWithoutEcho) {
    // The answer is typed only once the prompt has appeared, because a terminal echoes what
    // arrives before echo is switched off, and the checks for the code in the output would then
    // fail. An ASSERT inside a lambda leaves only the lambda, so after a missing prompt the test
    // still goes on to wait().
    const auto typeWhenAsked = [](CliProcess& process, const std::string& prompt,
                                  const std::string& answer) {
        ASSERT_TRUE(waitFor([&] {
            return process.terminalOutput().find(prompt) != std::string::npos;
        })) << process.terminalOutput();
        process.typeOnTerminal(answer);
    };
    // Two prompts that differ: nothing is stored.
    auto setCode = CliProcess::withTerminal({"access-code", "set"}, env());
    typeWhenAsked(*setCode, "New access code", "4711\n");
    typeWhenAsked(*setCode, "Repeat", "4712\n");
    auto result = setCode->wait();
    EXPECT_EQ(result.status, 2);
    expectOneFailureLine(result, "differ");
    EXPECT_FALSE(std::filesystem::exists(codeFile()));

    // A new process has its own terminal output, so the search for the code below sees this
    // dialogue alone.
    setCode = CliProcess::withTerminal({"access-code", "set"}, env());
    typeWhenAsked(*setCode, "New access code", "4711\n");
    typeWhenAsked(*setCode, "Repeat", "4711\n");
    result = setCode->wait();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(setCode->terminalOutput().find("4711"), std::string::npos) << "echoed";
    EXPECT_TRUE(std::filesystem::exists(codeFile()));

    // Without --access-code-stdin the command prompts here, while the same kind of call with no
    // terminal exits with 4. The prompt shows on the terminal and must not appear in the standard
    // output, which holds just the saved line.
    auto set = CliProcess::withTerminal({"set", "motor-speed=9"}, env());
    typeWhenAsked(*set, "Access code", "4711\n");
    result = set->wait();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "motor-speed=9 saved\n");
    EXPECT_EQ(set->terminalOutput().find("4711"), std::string::npos) << "echoed";
    EXPECT_EQ(commandRequests(), std::vector<std::string>{"S9\n\r"});
}

TEST_F(CliTest, WatchReadsEverySecondWithTheKeepAliveOff) {
    const struct {
        const char* sensor;
        char letter;
        std::uint16_t value;
    } cases[] = {
        {"reed", 'O', 1},
        // a real reading of 65535 is a reading, not a failed read
        {"ir", 'N', 65535},
    };
    for (const auto& c : cases) {
        // Without this the second sensor's counts would include the first run's requests.
        m_device->clearReceived();
        m_device->setReed(c.value);
        m_device->setIR(c.value);
        const auto result = run({"watch", c.sensor, "--count", "3"});
        ASSERT_EQ(result.status, 0) << result.err;
        const std::string v = std::to_string(c.value);
        EXPECT_EQ(result.out, v + "\n" + v + "\n" + v + "\n");
        // Round brackets are needed for the vector's count-and-value constructor: three equal
        // requests, for reed "O\n\r" three times.
        EXPECT_EQ(commandRequests(),
                  (std::vector<std::string>(3, std::string(1, c.letter) + "\n\r")));
        EXPECT_EQ(countRequests('V'), 1u) << "only the battery read that follows the "
                                             "identification: the keep-alive is off while watching";
        // The timing's poll period between reads (the device's own is a second; generous
        // lower bound).
        const auto pause = testTiming().sensorPollPeriod * 9 / 10;
        const auto frames = m_device->received();
        std::vector<std::chrono::steady_clock::time_point> reads;
        for (const auto& f : frames) {
            if (f.letter() == c.letter) reads.push_back(f.at);
        }
        // Three reads give two gaps. The assertion also keeps the indexing below within the
        // vector.
        ASSERT_EQ(reads.size(), 3u);
        EXPECT_GE(reads[1] - reads[0], pause);
        EXPECT_GE(reads[2] - reads[1], pause);
    }
}

TEST_F(CliTest, WatchEndsWithExitOneWhenThePortVanishes) {
    // No --count is given, so the watch has no end of its own and the loss of the port has to stop
    // it.
    CliProcess watch({"watch", "ir"}, env());
    // Waiting for the first printed line makes sure the connect is over and the watch is running;
    // an unplug before that would test the search for a device instead.
    ASSERT_TRUE(waitFor([&] { return watch.out().find('\n') != std::string::npos; }, 15s));
    m_device->unplug();
    const auto result = watch.wait(15s);
    EXPECT_EQ(result.status, 1);
    expectOneFailureLine(result, "device lost");
}

TEST_F(CliTest, WatchEndsWithExitOneAfterThreeFailedReadsInARow) {
    // Only the reed read goes unanswered, so the connect succeeds and the failure belongs to the
    // watch. No reading ever arrives, hence the empty output.
    m_device->setFault('O', Fault::Silent);
    const auto result = run({"watch", "reed"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    expectOneFailureLine(result, "three reads in a row failed");
    // The first failed read ends the link (the reads are the keep-alive while watching): the
    // reads after it fail at once while the scan looks for the device again.
    EXPECT_GE(countRequests('O'), 1u);
    EXPECT_LE(countRequests('O'), 3u);
}

TEST_F(CliTest, MotorTestPrintsCurrentsAndBothPassEnds) {
    const auto result = run({"motor-test"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto lines = result.outLines();
    // Two passes of three currents, each closed by its pass end, make 2 * (3 + 1) = 8 lines, with
    // the pass ends at indexes 3 and 7.
    ASSERT_EQ(lines.size(), 8u) << result.out;
    // A result of 0 from rfind with start position 0 means that the line begins with the word.
    for (const std::size_t i : {0u, 1u, 2u, 4u, 5u, 6u}) {
        EXPECT_EQ(lines[i].rfind("current ", 0), 0u) << lines[i];
    }
    EXPECT_EQ(lines[3].rfind("pass ", 0), 0u) << lines[3];
    EXPECT_EQ(lines[7].rfind("pass ", 0), 0u) << lines[7];
    // A single M request starts the test; the readings then arrive without further requests.
    EXPECT_EQ(commandRequests(), std::vector<std::string>{"M\n\r"});
}

TEST_F(CliTest, MotorTestWithLimitsEndsWithPassOrTheLimitItBroke) {
    // The stand-in's test here: currents 77 122 155, pass 155; 98 132 176, pass 176.
    const TempDir files;
    // The parts start with a comma because they continue the JSON object opened here. Each call
    // overwrites the same file, and the unnamed stream closes at the end of its statement, so the
    // text is complete before the command reads it.
    const auto limitsFile = [&](const std::string& parts) {
        const auto path = files.path() / "limits.json";
        std::ofstream(path) << R"({"format": "vornix-motor-limits", "version": 1)" << parts << "}";
        return path.string();
    };
    // With a maximum of 170 the first five currents and both pass ends' predecessors are within
    // bounds until 176, sample 3 of pass 2. With a minimum of 160 the first pass end, 155, already
    // breaks the limit. A file without limits passes.
    const struct {
        std::string parts;
        int status;
        std::string lastLine;
    } cases[] = {
        {R"(, "current": {"min": 50, "max": 200}, "pass-end": {"max": 180})", 0, "PASS"},
        {"", 0, "PASS"},
        {R"(, "current": {"max": 170})", 6,
         "FAIL: pass 2 sample 3: current 176 is above the maximum 170"},
        {R"(, "pass-end": {"min": 160})", 6,
         "FAIL: pass 1 end: pass end 155 is below the minimum 160"},
        {R"(, "samples-per-pass": {"min": 4})", 6,
         "FAIL: pass 1: 3 samples is below the minimum 4"},
    };
    for (const auto& c : cases) {
        const auto result = run({"motor-test", "--limits", limitsFile(c.parts)});
        EXPECT_EQ(result.status, c.status) << c.parts << result.err;
        const auto lines = result.outLines();
        // Eight readings and the verdict make nine lines, also when pass 1 breaks a limit: the
        // second pass is still printed. A broken limit is a result on standard output with status
        // 6, so the error stream stays empty.
        ASSERT_EQ(lines.size(), 9u) << result.out;  // the readings as without limits, then this
        EXPECT_EQ(lines.back(), c.lastLine);
        EXPECT_EQ(result.err, "");
    }

    // A malformed file is a usage error before anything is opened.
    m_device->clearReceived();
    // The three bad paths are a file with a string where a number belongs, a file that does not
    // exist, and a folder. The message must begin with the path, so the user sees which file is
    // meant.
    for (const std::string& bad :
         {limitsFile(R"(, "current": {"max": "400"})"), (files.path() / "missing.json").string(),
          files.path().string()}) {
        const auto result = run({"motor-test", "--limits", bad});
        EXPECT_EQ(result.status, 2) << bad;
        expectOneFailureLine(result, bad + ": ");
        EXPECT_EQ(result.out, "");
    }
    EXPECT_TRUE(m_device->received().empty());
}

TEST_F(CliTest, MotorTestGivesUpAfterItsTimeout) {
    m_device->setFault('M', Fault::Silent);
    const auto result = run({"motor-test", "--timeout", "1"});
    EXPECT_EQ(result.status, 1);
    expectOneFailureLine(result, "time-out");
}

TEST_F(CliTest, SaveExitSendsZ) {
    const auto result = run({"save-exit"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "save-exit sent\n");
    // The tool may end before the stand-in has read its last request.
    ASSERT_TRUE(m_device->waitForRequest('Z'));
    EXPECT_EQ(commandRequests(), std::vector<std::string>{"Z\n\r"});
    EXPECT_EQ(m_device->saveCount(), 1);
}

TEST_F(CliTest, BackupAndRestoreCarryTheSixSettings) {
    m_device->setSettings({250, 40, 3, 2, 80, 90});
    const auto file = m_config.path() / "device.json";
    auto result = run({"backup", file.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "backup written to " + file.string() + "\n");
    // The ordered JSON type keeps the keys as the file has them; the plain one would sort them and
    // hide a wrong order from the text comparison below.
    const auto json = nlohmann::ordered_json::parse(readFile(file));
    EXPECT_EQ(json["format"], "vornix-settings");
    EXPECT_EQ(json["version"], 1);
    EXPECT_EQ(json["revision"], "4.2-test");
    // The time of saving changes with each run, so only its length is compared, 20 characters.
    EXPECT_EQ(json["saved"].get<std::string>().size(), std::string("2024-05-01T12:34:56Z").size());
    EXPECT_EQ(json["settings"].dump(),
              R"({"pos-rotation":3,"neg-rotation":2,"cycle-timeout":90,"motor-speed":80,)"
              R"("current-limit":250,"ir-detection":40})");

    // Without a file name the backup goes to standard output. Only the settings are compared,
    // since the time of saving may differ.
    result = run({"backup"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(nlohmann::json::parse(result.out)["settings"], json["settings"]);

    storeCode("4711");
    // None of the backed-up values is 1, so each setting checked at the end must have been written
    // by the restore.
    m_device->setSettings({1, 1, 1, 1, 1, 1});
    // Drops the requests of the two backups, so the list below holds the restore's alone: six
    // saves and no read of the settings.
    m_device->clearReceived();
    result = run({"restore", "--access-code-stdin", file.string()}, "4711\n");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "pos-rotation=3 saved\nneg-rotation=2 saved\ncycle-timeout=90 saved\n"
              "motor-speed=80 saved\ncurrent-limit=250 saved\nir-detection=40 saved\n");
    EXPECT_EQ(commandRequests(), (std::vector<std::string>{"R3\n\r", "L2\n\r", "T90\n\r", "S80\n\r",
                                                           "C250\n\r", "I40\n\r"}));
    EXPECT_EQ(m_device->settings(), (sim::Settings{250, 40, 3, 2, 80, 90}));
}

TEST_F(CliTest, AFailedBackupLeavesTheOldFileAsItWas) {
    const auto file = m_config.path() / "device.json";
    std::ofstream(file) << "older backup";
    m_device->setFault('G', Fault::NoContent);
    const auto result = run({"backup", file.string()});
    EXPECT_EQ(result.status, 1);
    expectOneFailureLine(result);
    EXPECT_EQ(readFile(file), "older backup");
    // An iterator without a path is the end, so the distance is the number of entries. The one
    // expected is device.json; a temporary file left beside it would make two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_config.path()),
                            std::filesystem::directory_iterator()),
              1)
        << "no half-written file left behind";
}

TEST_F(CliTest, RestoreChecksTheWholeFileBeforeSendingAnything) {
    storeCode("4711");
    // The head leaves two objects open, so each case ends with two closing braces.
    const std::string head = R"({"format":"vornix-settings","version":1,"settings":{)";
    const std::string five =
        R"("pos-rotation":1,"neg-rotation":2,"cycle-timeout":3,"motor-speed":4,"current-limit":5)";
    // The refused files lack a setting, hold 70000 (above 65535), name an unknown setting, or
    // carry another format name. Only the last is complete.
    const struct {
        std::string text;
        int status;
    } cases[] = {
        {head + five + "}}", 2},
        {head + five + R"(,"ir-detection":70000}})", 2},
        {head + five + R"(,"ir-detection":6,"extra":1}})", 2},
        {R"({"format":"other","version":1,"settings":{)" + five + R"(,"ir-detection":6}})", 2},
        {head + five + R"(,"ir-detection":6}})", 0},
    };
    const auto file = m_config.path() / "restore.json";
    for (const auto& c : cases) {
        std::ofstream(file) << c.text;
        // a wrong code: a good file gets as far as the gate and no further
        const auto result = run({"restore", "--access-code-stdin", file.string()}, "0000\n");
        // Status 0 in the table marks a good file, which here ends at the gate with 4 because the
        // code is wrong. A bad file gives 2 although the code is wrong too, which shows that the
        // file is checked first.
        EXPECT_EQ(result.status, c.status == 0 ? 4 : 2) << c.text;
        expectOneFailureLine(result);
    }
    EXPECT_TRUE(m_device->received().empty());
}

TEST_F(CliTest, ExitThreeSaysWhyForEachCandidateOnOneLine) {
    // The stand-in's port held by another program (this test), a pty nobody answers on, a plain
    // file, and a name with a line feed.
    const UniqueFd holder(::open(m_device->slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_GE(holder.get(), 0);
    // LOCK_NB makes a lock that cannot be had fail at once instead of hanging the test. The lock
    // lasts as long as holder stays open, so holder must outlive the run.
    ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // Both ends stay open during the run: the port can then be opened, but nobody reads or
    // answers, which is the case reported as silent.
    const UniqueFd masterFd(master);
    const UniqueFd slaveFd(slave);
    // The link gives the pty a name with the product word in the searched folder, which its own
    // name lacks.
    std::filesystem::create_symlink(::ttyname(slave), m_ports.path() / "cu.Vornix-quiet");
    std::ofstream(m_ports.path() / "cu.Vornix-file\nname") << "x";

    const auto result = run({"get"});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, "");
    const std::string folder = m_ports.path().string() + "/";
    // The reasons follow the order of the candidates. The line feed in the file name must come out
    // as the four characters \x0A, or the message would break into two lines.
    EXPECT_EQ(result.err, "vornix-conf: no device found: " + m_device->portPath() +
                              " busy (held by PID " + std::to_string(::getpid()) + " test_cli); " +
                              folder + "cu.Vornix-file\\x0Aname not a terminal; " + folder +
                              "cu.Vornix-quiet silent\n");
}

TEST(CliNoDevice, ExitThreeWithoutCandidatesOrPermission) {
    TempDir ports;
    auto result = runCli({"get"}, {{"VORNIX_PORT_DIRS", ports.path().string()}});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.err,
              "vornix-conf: no device found: no candidate port (is the device plugged in?)\n");
    EXPECT_EQ(result.out, "");

    // A path given with --port that does not exist is reported by name, not as a lack of
    // candidates.
    result = runCli({"--port", (ports.path() / "gone").string(), "info"}, {});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.err,
              "vornix-conf: no device found: " + (ports.path() / "gone").string() + " vanished\n");

    // A terminal the user may not open. Root may open anything, so then run as nobody.
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv";
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const UniqueFd masterFd(master);
    const UniqueFd slaveFd(slave);
    // Mode 0600 leaves access to the owner alone, so the other user is refused when the link is
    // followed to this terminal.
    ASSERT_EQ(::fchmod(slave, 0600), 0);
    std::filesystem::create_symlink(::ttyname(slave), ports.path() / "cu.Vornix-locked");
    // The other user must be able to list and enter the folder; otherwise the candidate would not
    // be found and the message would be a different one.
    std::filesystem::permissions(ports.path(), std::filesystem::perms(0755));
    // The user, the group and the supplementary groups are all given up before the tool starts, so
    // no right of root is left to open the terminal.
    result = runCli({"info"}, {{"VORNIX_PORT_DIRS", ports.path().string()}}, std::nullopt,
                    {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    EXPECT_EQ(result.status, 3);
    // Only the start is compared, because the group named after it depends on the system.
    EXPECT_EQ(result.err.rfind(
                  "vornix-conf: no device found: " + (ports.path() / "cu.Vornix-locked").string() +
                      " permission denied (group ",
                  0),
              0u)
        << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
}

TEST_F(CliTest, VerboseAddsTheLogLinesOnStderrOnly) {
    auto result = run({"-v", "get"});
    ASSERT_EQ(result.status, 0) << result.err;
    // The output is still the six settings, so a script can add -v without its parsing breaking.
    EXPECT_EQ(result.outLines().size(), 6u) << result.out;
    EXPECT_NE(result.err.find("DEBUG: "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(" : "), std::string::npos);

    // The same command without -v writes nothing to the error stream, which ties the log lines
    // above to the option.
    result = run({"get"});
    EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace vornix::test
