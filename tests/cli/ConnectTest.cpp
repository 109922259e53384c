// What every command does as it connects, run as a user runs vornix-conf against the stand-in:
// one battery read per connect, taken by info and provision; bytes an earlier program left in
// the port never answer anything; and the battery read is no part of the identification, so a
// slow, missing or wrong answer to it leaves the battery unknown and nothing more.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "common/CliFixture.h"
#include "common/ProfileFile.h"

namespace vornix::test {
namespace {

using nlohmann::json;

class ConnectTest : public CliTest {
protected:
    // A profile with the settings the stand-in already holds: provision saves nothing.
    std::string unchangedProfile() const {
        return writeProfileFile(m_files.path() / "profile.json", m_device->settings());
    }
    std::string recordPath() const { return (m_files.path() / "record.jsonl").string(); }
    std::string letters() const {
        std::string out;
        for (const auto& frame : m_device->received()) out += frame.letter();
        return out;
    }
    TempDir m_files;
};

TEST_F(ConnectTest, InfoAndProvisionReadTheBatteryOnceAndIgnoreWhatWasLeftInThePort) {
    m_device->setBatteryRaw(1332);
    m_device->setRevision("2.0");
    // An earlier program's unread answers, waiting in the port before the tool opens it.
    ASSERT_TRUE(m_device->sendRaw("b,9.9\n\rv,1\n\r"));
    auto result = run({"info"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.outLines(),
              (std::vector<std::string>{"port: " + m_device->portPath(), "revision: 2.0",
                                        "battery: 12.0 V", "battery-raw: 1332"}));
    EXPECT_EQ(letters(), "BV");

    storeCode("4711");
    m_device->clearReceived();
    ASSERT_TRUE(m_device->sendRaw("b,9.9\n\r"));
    result = run({"provision", "--access-code-stdin", "--record", recordPath(), unchangedProfile()},
                 "4711\n");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "unit 1: PASS " + m_device->portPath() + " revision 2.0\n");
    EXPECT_EQ(letters(), "BVGGZ") << "one battery read, the connect's";
    const json record = json::parse(readFile(recordPath()));
    EXPECT_EQ(record["battery-raw"], 1332);
}

// However the connect's battery read goes wrong, the identified device is used: info says the
// battery is unknown, get and set send their requests and report them as answered, and
// provision records the battery as null.
TEST_F(ConnectTest, ABatteryReadGoneWrongAtConnectLeavesTheBatteryUnknown) {
    const struct {
        const char* what;
        std::function<void(sim::SimulatedDevice&)> fault;
    } cases[] = {
        {"silent", [](sim::SimulatedDevice& d) { d.setFault('V', Fault::Silent); }},
        {"late",
         [](sim::SimulatedDevice& d) {
             d.setReplyDelayFor('V', testTiming().replyTimeout * 3 / 2);
         }},
        {"wrong letter", [](sim::SimulatedDevice& d) { d.setFault('V', Fault::WrongLetter); }},
        {"not a number", [](sim::SimulatedDevice& d) { d.setFault('V', Fault::NonNumeric); }},
    };
    storeCode("4711");
    const std::string profile = unchangedProfile();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_device->clearFaults();
        c.fault(*m_device);

        auto result = run({"info"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.outLines(),
                  (std::vector<std::string>{"port: " + m_device->portPath(), "revision: 4.2-test",
                                            "battery: unknown", "battery-raw: unknown"}));
        result = run({"info", "--json"});
        EXPECT_EQ(result.status, 0) << result.err;
        const json info = json::parse(result.out);
        EXPECT_TRUE(info["battery"].is_null());
        EXPECT_TRUE(info["battery-raw"].is_null());

        m_device->clearReceived();
        result = run({"get"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(countRequests('G'), 1u);

        m_device->clearReceived();
        result = run({"set", "pos-rotation=4"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "pos-rotation=4 saved\n");
        EXPECT_EQ(commandRequests(), std::vector<std::string>{"R4\n\r"});

        std::filesystem::remove(recordPath());
        m_device->setSettings(sim::Settings{});
        result =
            run({"provision", "--access-code-stdin", "--record", recordPath(), profile}, "4711\n");
        EXPECT_EQ(result.status, 0) << result.err;
        const json record = json::parse(readFile(recordPath()));
        EXPECT_TRUE(record["battery-raw"].is_null());
        EXPECT_EQ(record["result"], "PASS");
    }
}

}  // namespace
}  // namespace vornix::test
