// vornix-conf with --port naming a network port: the commands over a real ser2net (raw TCP and
// Telnet with the COM port option) in front of the stand-in's terminal, the server stopped
// mid-watch; the address checked before anything is opened; and, through the stand-in's own
// listener, a refused connection, a reset one and watch --reconnect.
#include <signal.h>

#include <functional>

#include "common/CliFixture.h"
#include "common/NetworkStandIn.h"
#include "common/Ser2net.h"

namespace vornix::test {
namespace {

// Runs the tool with a network address in place of a serial device, over two kinds of server.
// Ser2net sits in front of the simulated device's terminal and shows that the commands work over
// both protocols. NetworkStandIn brings its own simulated device and listener, so a test can drop
// the connection, stop serving or mute the device at a chosen moment. Tests of a loss wait for the
// first output line before they break the connection; otherwise they would test a failed
// connection instead.
class NetworkCli : public CliEnvironment {
protected:
    void SetUp() override {
        sim::Options options;
        options.revision = "4.2-net";
        // Short passes with quick samples keep the motor test brief. The number of lines expected
        // from motor-test below depends on them.
        options.motorSamplePeriod = 20ms;
        options.motorSamplesPerPass = 3;
        m_device = std::make_unique<SimulatedDevice>(options);
    }
    std::unique_ptr<SimulatedDevice> m_device;
};

TEST_F(NetworkCli, EveryCommandWorksThroughSer2netRawAndRfc2217) {
    Ser2net server(m_device->slavePath());
    for (const std::string& address : {server.rawAddress(), server.telnetAddress()}) {
        SCOPED_TRACE(address);
        // Raw 1332 and 12.0 V in the expected text are one reading in two units, so they have to
        // be changed together.
        m_device->setBatteryRaw(1332);
        m_device->setIR(77);

        auto result = run({"--port", address, "info"});
        ASSERT_EQ(result.status, 0) << result.err << server.readLog();
        EXPECT_EQ(result.out,
                  "port: " + address + "\nrevision: 4.2-net\nbattery: 12.0 V\nbattery-raw: 1332\n");

        result = run({"--port", address, "set", "pos-rotation=5"});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(m_device->settings().posRotation, 5);
        result = run({"--port", address, "get"});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.out.find("pos-rotation=5\n"), std::string::npos) << result.out;

        // --count ends the watch by itself, and the steady value makes both lines the same.
        result = run({"--port", address, "watch", "ir", "--count", "2"});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "77\n77\n");

        result = run({"--port", address, "motor-test"});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.outLines().size(), 8u) << result.out;
    }
}

TEST_F(NetworkCli, TheServerStoppedMidWatchIsALoss) {
    for (const bool telnet : {false, true}) {
        SCOPED_TRACE(telnet ? "rfc2217" : "raw");
        // A new server for each pass, because the test stops it.
        Ser2net server(m_device->slavePath());
        CliProcess watch(
            {"--port", telnet ? server.telnetAddress() : server.rawAddress(), "watch", "ir"},
            env());
        ASSERT_TRUE(waitFor([&] { return watch.out().find('\n') != std::string::npos; }, 15s))
            << watch.err();
        // The clock starts before stop(), so the 5 s include the time the server takes to end. The
        // wait below is longer, so a late end is reported as late.
        const auto stopped = std::chrono::steady_clock::now();
        server.stop();
        const auto result = watch.wait(15s);
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, 5s);
        EXPECT_EQ(result.status, 1);
        expectOneFailureLine(result, "device lost");
    }
}

TEST_F(NetworkCli, AMalformedAddressIsAUsageErrorBeforeAnythingIsOpened) {
    // A live listener, so that a tool which overlooked the fault in an address carrying this port
    // would connect and be noticed by the checks at the end.
    NetworkStandIn standIn(NetworkProtocol::RawTcp);
    const std::string port = std::to_string(standIn.listener().port());
    // 0 and 65536 lie just outside the valid range on either side. The last row has a good host
    // and port, and only its scheme is refused.
    const std::pair<std::string, const char*> cases[] = {
        {"tcp://127.0.0.1", "no port"},
        {"tcp://127.0.0.1:0", "not 1 to 65535"},
        {"tcp://127.0.0.1:65536", "not 1 to 65535"},
        {"tcp://127.0.0.1 :" + port, "no spaces"},
        {"telnet://127.0.0.1:" + port, "use tcp:// or rfc2217://"},
    };
    for (const auto& [address, why] : cases) {
        const auto result = run({"--port", address, "info"});
        EXPECT_EQ(result.status, 2) << address;
        expectOneFailureLine(result, why);
    }
    EXPECT_TRUE(standIn.sim().received().empty());
    EXPECT_FALSE(standIn.listener().hasConnection());
}

TEST_F(NetworkCli, ARefusedConnectionIsExitThreeWithTheReason) {
    // Nothing listens on a free loopback port, so the system refuses the connection at once.
    // Status 3 keeps this apart from the 1 of a connection lost later.
    const std::string address = "rfc2217://127.0.0.1:" + std::to_string(freeLoopbackPort());
    const auto result = run({"--port", address, "get"});
    EXPECT_EQ(result.status, 3);
    expectOneFailureLine(result, address + " connection refused");
}

TEST_F(NetworkCli, AResetConnectionEndsTheWatchWithinFiveSeconds) {
    NetworkStandIn standIn(NetworkProtocol::Telnet);
    CliProcess watch({"--port", standIn.address(), "watch", "reed"}, env());
    ASSERT_TRUE(waitFor([&] { return watch.out().find('\n') != std::string::npos; }, 15s))
        << watch.err();
    const auto reset = std::chrono::steady_clock::now();
    standIn.listener().dropConnection(true);
    const auto result = watch.wait(15s);
    EXPECT_LT(std::chrono::steady_clock::now() - reset, 5s);
    EXPECT_EQ(result.status, 1);
    expectOneFailureLine(result, "device lost: " + standIn.address() + " closed the connection");
}

TEST_F(NetworkCli, WatchReconnectGoesOnWhenTheServerIsBack) {
    NetworkStandIn standIn(NetworkProtocol::RawTcp);
    standIn.sim().setIR(100);
    CliProcess tool({"--port", standIn.address(), "watch", "ir", "--reconnect"}, env());
    // Counts line feeds, so a line that is only partly written does not count as a row.
    const auto rows = [&] {
        const std::string out = tool.out();
        return std::count(out.begin(), out.end(), '\n');
    };
    ASSERT_TRUE(waitFor([&] { return rows() >= 2; }, 15s)) << tool.err();
    standIn.listener().setServing(false);
    ASSERT_TRUE(waitFor(
        [&] { return tool.err().find("waiting for the device") != std::string::npos; }, 20s))
        << tool.err();
    // Taken once the tool says it is waiting, when the old connection can add no more rows. The
    // two further rows must then come over the new one.
    const auto before = rows();
    // Changed before the listener serves again, so that readings after the return show 200 and
    // cannot be confused with the earlier 100.
    standIn.sim().setIR(200);
    standIn.listener().setServing(true);
    ASSERT_TRUE(waitFor([&] { return rows() >= before + 2; }, 30s)) << tool.err();
    tool.signal(SIGINT);
    const auto result = tool.wait(10s);
    EXPECT_EQ(result.status, 128 + SIGINT) << result.err;
    EXPECT_NE(result.err.find("device back on " + standIn.address()), std::string::npos)
        << result.err;
    EXPECT_EQ(result.outLines().back(), "200");
}

TEST_F(NetworkCli, DoctorSaysWhichStepOfANetworkPortFailedAndWhy) {
    // The healthy case runs first and shows that both steps pass, so the problems found below come
    // from the faults and not from the set-up.
    NetworkStandIn standIn(NetworkProtocol::Telnet);
    standIn.sim().setRevision("4.2-net");
    auto result = run({"doctor", standIn.address()});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_NE(result.out.find("  ok      connection: connected\n"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("  ok      answer: revision 4.2-net\n"), std::string::npos)
        << result.out;

    const struct {
        const char* name;
        std::string address;
        std::function<void()> fault;
        const char* finding;
    } cases[] = {
        {"refused", "tcp://127.0.0.1:" + std::to_string(freeLoopbackPort()), [] {},
         "  PROBLEM connection: connection refused\n"},
        {"silent device", standIn.address(), [&] { standIn.sim().setMuted(true); },
         "  PROBLEM answer: no answer to the revision read\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.fault();
        // Each fault is checked in both output forms, and the status is 1 in either.
        result = run({"doctor", "--json", c.address});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.out.find("\"problem\":true"), std::string::npos) << result.out;
        result = run({"doctor", c.address});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.out.find(c.finding), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("fix: "), std::string::npos) << result.out;
    }
}

}  // namespace
}  // namespace vornix::test
