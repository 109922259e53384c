// provision's records in each kind (a JSON-lines file, an SQLite database, a PostgreSQL server
// the test starts itself) and the records command that lists them, run as a user runs them
// against stand-ins over ptys.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "cli/JsonLinesRecords.h"
#include "common/CliFixture.h"
#include "common/PostgresServer.h"
#include "common/TestSupport.h"
#include "link/SessionFile.h"

namespace vornix::test {
namespace {

using nlohmann::json;

// "jsonl", "db" or "pg", by the target's form.
std::string recordKind(const std::string& target) {
    // The scheme is tested before the ending, so a server URI that happens to end in ".db" still
    // counts as PostgreSQL. Whatever matches neither form counts as a JSON-lines file.
    if (target.rfind("postgresql://", 0) == 0) return "pg";
    return target.ends_with(".db") ? "db" : "jsonl";
}

// Fixture that gives each test a stored access code and a profile to provision from. The code
// stored in SetUp and the one provision() sends on standard input have to stay the same, or the
// runs would be refused before they reach a unit.
class RecordsTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        storeCode("4711");
        m_profile = (m_files.path() / "profile.json").string();
        std::ofstream(m_profile) << R"({"format": "vornix-settings", "version": 1, "settings": {
            "pos-rotation": 5, "neg-rotation": 2, "cycle-timeout": 90, "motor-speed": 120,
            "current-limit": 250, "ir-detection": 40}})";
    }

    // The record targets of each kind; PostgreSQL's only when its server could start.
    std::vector<std::string> targets() {
        std::vector<std::string> list = {(m_files.path() / "line.jsonl").string(),
                                         (m_files.path() / "line.db").string()};
        // Held by the fixture and not by a local variable, because the server must keep running
        // while the caller works through the returned list.
        m_server = std::make_unique<PostgresServer>();
        if (m_server->running()) {
            list.push_back(m_server->uri());
        } else {
            // Marks the test as failed but does not leave it, so the two file kinds are still
            // exercised without a server.
            ADD_FAILURE() << m_server->error();
        }
        return list;
    }

    // Places the caller's options between the fixed ones and the profile, which comes last as the
    // positional argument. The code is sent as one line on standard input, to match
    // --access-code-stdin.
    CliResult provision(const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"provision", "--access-code-stdin"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(m_profile);
        return run(args, "4711\n");
    }

    TempDir m_files;
    std::string m_profile;
    std::unique_ptr<PostgresServer> m_server;
};

TEST_F(RecordsTest, EachKindKeepsTheUnitAndRecordsListsIt) {
    for (const auto& target : targets()) {
        SCOPED_TRACE(target);
        // Two runs: the second finds the file or the schema there and adds to it.
        auto result = provision({"--record", target, "--station", "line3-a"});
        ASSERT_EQ(result.status, 0) << result.err;
        // Units are numbered within a run, so the second run's record is "unit 1" again.
        const std::string unitLine = "unit 1: PASS " + m_device->portPath() + " revision 4.2-test";
        EXPECT_EQ(result.out, unitLine + "\n");
        m_device->setSettings(sim::Settings{});
        m_device->setFault('S', Fault::WrongEcho);
        result = provision({"--record", target});  // the station is the host's name
        EXPECT_EQ(result.status, 1) << result.err;
        m_device->clearFaults();

        result = run({"records", target});
        ASSERT_EQ(result.status, 0) << result.err;
        const auto lines = result.outLines();
        ASSERT_EQ(lines.size(), 2u) << result.out;
        // The earlier run is listed first. Each line has other text before the part checked here,
        // so the test searches for it instead of comparing whole lines.
        EXPECT_NE(lines[0].find(" line3-a " + unitLine), std::string::npos) << lines[0];
        EXPECT_NE(lines[1].find(" unit 1: FAIL " + m_device->portPath() +
                                " motor-speed=120 not confirmed"),
                  std::string::npos)
            << lines[1];

        result = run({"records", target, "--json", "--result", "FAIL"});
        ASSERT_EQ(result.status, 0) << result.err;
        ASSERT_EQ(result.outLines().size(), 1u) << result.out;
        const json failed = json::parse(result.outLines()[0]);
        // Zero-filled and offered one byte short, so the name stays terminated even if the system
        // cuts it.
        std::array<char, 256> host{};
        ::gethostname(host.data(), host.size() - 1);
        EXPECT_EQ(failed.at("station"), host.data());
        EXPECT_EQ(failed.at("result"), "FAIL");
        EXPECT_EQ(failed.at("revision"), "4.2-test");
        // A failed unit's record still carries both states: pos-rotation was 3 before and 5 after,
        // although motor-speed was not confirmed.
        EXPECT_EQ(failed.at("before").at("pos-rotation"), 3);
        EXPECT_EQ(failed.at("after").at("pos-rotation"), 5);
        EXPECT_TRUE(failed.at("battery-raw").is_number());
        EXPECT_TRUE(failed.at("usb").is_null()) << "a pseudo-terminal is no USB device";

        // Two lines are expected: the header and the one record from line3-a. The date lets both
        // records through, so it is the station that removes the second.
        result = run({"records", target, "--csv", "--station", "line3-a", "--since", "2000-01-01"});
        ASSERT_EQ(result.status, 0) << result.err;
        ASSERT_EQ(result.outLines().size(), 2u) << result.out;
        EXPECT_EQ(result.outLines()[0].rfind("unit,time,station,port,", 0), 0u);
        EXPECT_NE(result.outLines()[1].find(",line3-a," + m_device->portPath() + ","),
                  std::string::npos)
            << result.outLines()[1];
        // A date after every record leaves nothing to list, and the plain listing then prints no
        // text at all.
        EXPECT_EQ(run({"records", target, "--since", "2999-01-01"}).out, "");
    }
}

TEST_F(RecordsTest, UnitsProvisionedAtOnceEachKeepTheirRecord) {
    // Four more units beside the fixture's, all answering slowly so that they overlap.
    std::vector<std::unique_ptr<SimulatedDevice>> units;
    for (const char* name : {"s1", "s2", "s3", "s4"}) {
        sim::Options options;
        options.name = name;
        options.dir = m_ports.path();
        units.push_back(std::make_unique<SimulatedDevice>(options));
    }
    std::set<std::string> ports = {m_device->portPath()};
    for (const auto& unit : units) ports.insert(unit->portPath());
    for (const auto& target : targets()) {
        SCOPED_TRACE(target);
        // The previous target's run left the profile's values in all the units, so they are set
        // back to have something to save for each kind of record.
        m_device->setSettings(sim::Settings{});
        m_device->setReplyDelay(40ms);
        for (const auto& unit : units) {
            unit->setSettings(sim::Settings{});
            unit->setReplyDelay(40ms);
        }
        const auto result =
            provision({"--wait", "--jobs", "5", "--count", "5", "--record", target});
        ASSERT_EQ(result.status, 0) << result.err;
        ASSERT_EQ(result.outLines().size(), 5u) << result.out;

        const auto listed = run({"records", target, "--json"});
        ASSERT_EQ(listed.status, 0) << listed.err;
        // Sets drop duplicates, so five lines together with the numbers 1 to 5 and all five ports
        // prove that no record was lost, doubled or overwritten. Which unit gets which number is
        // left open, since the runs overlap.
        std::set<std::uint64_t> numbers;
        std::set<std::string> recorded;
        for (const auto& line : listed.outLines()) {
            const json record = json::parse(line);
            EXPECT_EQ(record.at("result"), "PASS");
            EXPECT_EQ(record.at("after").at("motor-speed"), 120);
            numbers.insert(record.at("unit").get<std::uint64_t>());
            recorded.insert(record.at("port").get<std::string>());
        }
        EXPECT_EQ(listed.outLines().size(), 5u) << listed.out;
        EXPECT_EQ(numbers, (std::set<std::uint64_t>{1, 2, 3, 4, 5}));
        EXPECT_EQ(recorded, ports);
    }
}

TEST_F(RecordsTest, ADatabaseThatCannotBeWrittenKeepsTheUnitLineAndExitsOne) {
    for (const auto& target : targets()) {
        if (recordKind(target) == "jsonl") continue;
        SCOPED_TRACE(target);
        // Started in the background, unlike the other runs here, because the test has to step in
        // between the first unit and the second.
        CliProcess tool({"provision", "--wait", "--count", "2", "--record", target,
                         "--access-code-stdin", m_profile},
                        env(), "4711\n");
        // The first output is unit 1's line. Waiting for it keeps the database in place until that
        // unit has been shown.
        ASSERT_TRUE(waitFor([&] { return !tool.out().empty(); }, 30s)) << tool.err();
        // The database goes away under the run: its table dropped, or the server stopped.
        if (recordKind(target) == "db") {
            // Needs the sqlite3 command-line tool on the path.
            ASSERT_EQ(std::system(("sqlite3 " + target + " 'DROP TABLE units'").c_str()), 0);
        } else {
            // Stopping the server for good is possible because targets() puts PostgreSQL last, so
            // no later round needs it.
            m_server->stop();
        }
        sim::Options options;
        options.name = "second";
        options.dir = m_ports.path();
        // Created only after the database is gone, so the run, still waiting for its second unit,
        // meets the failure with this one. It must stay in scope until the tool has exited.
        SimulatedDevice second(options);
        const auto result = tool.wait(60s);
        EXPECT_EQ(result.status, 1);
        const auto lines = result.outLines();
        ASSERT_EQ(lines.size(), 2u) << result.out;
        EXPECT_EQ(lines[1], "unit 2: PASS " + second.portPath() + " revision 1.2");
        expectOneFailureLine(result, "cannot write the record ");
    }
}

TEST_F(RecordsTest, ARecordThatCannotBeOpenedIsAUsageErrorBeforeAnyPort) {
    // PostgreSQL's client library takes a host that starts with a slash as the folder of a Unix
    // socket. This folder is empty, so the connection fails at once without any network.
    const TempDir noServer;
    for (const std::string& target :
         {"postgresql:///postgres?host=" + noServer.path().string() + "&password=s3cret",
          (m_files.path() / "missing" / "line.db").string()}) {
        const auto result = provision({"--record", target});
        EXPECT_EQ(result.status, 2) << target;
        expectOneFailureLine(result, "cannot write the record ");
        // The message may name the target but must not repeat the password from its URI.
        EXPECT_EQ(result.err.find("s3cret"), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
    EXPECT_TRUE(commandRequests().empty());

    for (const std::string& source :
         {(m_files.path() / "none.db").string(), (m_files.path() / "none.jsonl").string()}) {
        const auto result = run({"records", source});
        EXPECT_EQ(result.status, 2) << source;
        expectOneFailureLine(result, "cannot read the records ");
    }
    EXPECT_FALSE(std::filesystem::exists(m_files.path() / "none.db")) << "a listing makes nothing";
    EXPECT_EQ(run({"records", m_profile, "--since", "last week"}).status, 2);
}

// The most memory this process has held at once so far, in KiB.
long peakResidentKib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux reports this figure in KiB. It is a high-water mark that does not fall when memory is
    // freed, so a difference between two readings shows only growth beyond the earlier peak.
    return usage.ru_maxrss;
}

TEST(RecordFiles, ARecordsOrSessionFileIsReadInPiecesNeverWhole) {
    // 600 MiB without a line feed: a hole in a sparse file, so it costs the disk nothing.
    const TempDir dir;
    const auto big = dir.path() / "big.jsonl";
    // Creates the empty file that resize_file needs; the resize then extends it to 629,145,600
    // bytes, which read as zeros.
    std::ofstream{big};
    std::filesystem::resize_file(big, std::uintmax_t{600} << 20);
    // Both readers run inside the test process, not through the tool, because the measurement
    // covers this process alone. Reading the file whole would add about 600 MiB, three times the
    // 200 MiB allowed below.
    const long before = peakResidentKib();

    auto listed = cli::JsonLinesRecords(big.string()).list({});
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.message(), "line 1 is longer than any unit's record");
    try {
        (void)readSessionFile(big.string());
        ADD_FAILURE() << "a session file of one endless line was read";
    } catch (const SessionFileError& error) {
        EXPECT_NE(std::string(error.what()).find("longer than any line"), std::string::npos)
            << error.what();
    }
    // One line's bound each, far from the file's size.
    EXPECT_LT(peakResidentKib() - before, 200 * 1024);
}

}  // namespace
}  // namespace vornix::test
