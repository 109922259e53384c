// The driver's network ports against the stand-in's listener (and, where the fault is the
// server's, a few bytes of a hand-made server): the same lines as on a terminal over raw TCP
// and over Telnet, Telnet's escaping and commands kept out of the lines, the line settings
// asked for, the failures of an open, and a connection closed or reset as a broken port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "common/EventRecorder.h"
#include "common/NetworkStandIn.h"
#include "common/PtyPair.h"
#include "common/Ser2net.h"
#include "common/TestSupport.h"
#include "device/DeviceManager.h"
#include "link/NetworkCheck.h"
#include "link/Timing.h"
#include "link/serial.h"
#include "support/Telnet.h"
#include "support/UniqueFd.h"

namespace vornix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::NetworkStandIn;

// The port at `path`, or none when it does not open.
std::unique_ptr<SerialPort> openPort(const std::string& path) {
    auto port = SerialPort::open(path);
    return port ? std::move(port.value()) : nullptr;
}

// The next whole line within `timeout`, read as the port's reader reads.
std::optional<std::string> readLine(SerialPort& port, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        ReadEnd end = ReadEnd::Stopped;
        if (auto line = port.takeLine('\n', 4096, end)) {
            // Without the CR that ended the line before (the device ends each with LF CR).
            std::string text((*line)->begin(), (*line)->end());
            if (!text.empty() && text.front() == '\r') text.erase(0, 1);
            return text;
        }
        // A broken port's wait wakes only at the deadline: no line comes from it any more.
        if (port.broken() || !port.waitForBytes(deadline)) return std::nullopt;
        port.fill();
    }
}

bool send(SerialPort& port, const std::string& text) {
    auto frame = makeFrameBuffer();
    frame->assign(text.begin(), text.end());
    return send_frame(port, frame).ok();
}

class NetworkPort : public ::testing::TestWithParam<NetworkProtocol> {};

TEST_P(NetworkPort, CarriesTheDevicesLinesAndBytesAsAreBothWays) {
    test::DiagnosticCapture diagnostics;
    NetworkStandIn standIn(GetParam());
    standIn.sim().setBatteryRaw(1332);
    auto port = openPort(standIn.address());
    ASSERT_TRUE(port) << diagnostics.err();
    EXPECT_NE(::fcntl(port->fd(), F_GETFD) & FD_CLOEXEC, 0)
        << "no program started later inherits it";
    ASSERT_TRUE(send(*port, "V\n\r"));
    EXPECT_EQ(readLine(*port), "v,1332");
    // Bytes Telnet gives a meaning to (IAC is 255) travel as line bytes both ways.
    ASSERT_TRUE(send(*port, "Q\xff\xfe\xff\n\r"));
    const auto received = standIn.sim().waitForRequest('Q');
    ASSERT_TRUE(received);
    EXPECT_EQ(received->bytes, "Q\xff\xfe\xff\n\r");
    ASSERT_TRUE(standIn.sim().sendRaw("\xff\xff,\xfa\xf0\n\r"));
    EXPECT_EQ(readLine(*port), "\xff\xff,\xfa\xf0");
}

TEST_P(NetworkPort, AConnectionClosedOrResetIsABrokenPort) {
    for (const bool reset : {false, true}) {
        test::DiagnosticCapture diagnostics;
        NetworkStandIn standIn(GetParam());
        auto port = openPort(standIn.address());
        ASSERT_TRUE(port) << diagnostics.err();
        ASSERT_TRUE(test::waitFor([&] { return standIn.listener().hasConnection(); }));
        EXPECT_FALSE(port->broken());
        standIn.listener().dropConnection(reset);
        EXPECT_FALSE(readLine(*port)) << "reset " << reset;
        EXPECT_TRUE(port->broken()) << "reset " << reset;
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, NetworkPort,
                         ::testing::Values(NetworkProtocol::RawTcp, NetworkProtocol::Telnet),
                         [](const auto& param) {
                             return param.param == NetworkProtocol::RawTcp ? "RawTcp" : "Telnet";
                         });

TEST(TelnetPort, AsksForTheDevicesLineSettings) {
    test::DiagnosticCapture diagnostics;
    NetworkStandIn standIn(NetworkProtocol::Telnet);
    auto port = openPort(standIn.address());
    ASSERT_TRUE(port) << diagnostics.err();
    // The settings go out once the server has taken the option, before the open returns.
    const sim::LineRequest expected{115200, 8, telnet::COM_PARITY_NONE, telnet::COM_STOPSIZE_ONE,
                                    telnet::COM_CONTROL_NONE};
    EXPECT_TRUE(test::waitFor([&] { return standIn.listener().lineRequest() == expected; }, 5s));
    EXPECT_EQ(diagnostics.err().find("did not take"), std::string::npos) << diagnostics.err();
}

// A socket listening on a free loopback port with this queue length.
struct LoopbackListener {
    UniqueFd fd;
    std::uint16_t port = 0;
};
LoopbackListener listenOnLoopback(int backlog) {
    LoopbackListener listener{UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener.fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener.fd.get(), backlog);
    ::getsockname(listener.fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
    listener.port = ntohs(address.sin_port);
    return listener;
}

// A hand-made Telnet server: accepts one connection and writes what the test gives it.
class ScriptedServer {
public:
    ScriptedServer() : m_listening(listenOnLoopback(1)) {}
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::string address(const char* scheme) const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(m_listening.port);
    }
    void accept() {
        m_client.reset(::accept4(m_listening.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
    }
    void write(const std::vector<std::uint8_t>& bytes) const {
        ASSERT_EQ(::send(m_client.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // What the client sent so far (waits up to 200 ms for more).
    std::vector<std::uint8_t> drain() const {
        std::vector<std::uint8_t> bytes;
        std::uint8_t chunk[512];
        for (;;) {
            pollfd waiting{m_client.get(), POLLIN, 0};
            if (::poll(&waiting, 1, 200) <= 0) return bytes;
            const ssize_t n = ::recv(m_client.get(), chunk, sizeof chunk, 0);
            if (n <= 0) return bytes;
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
    }

private:
    LoopbackListener m_listening;
    UniqueFd m_client;
};

TEST(TelnetPort, TheServersCommandsNeverReachTheLinesAndAreAnswered) {
    using namespace telnet;
    test::DiagnosticCapture diagnostics;
    ScriptedServer server;
    // A server that never answers the COM port option: the open waits its bounded while, then
    // uses the line as the server set it, and says so.
    std::unique_ptr<SerialPort> port;
    std::thread client([&] { port = openPort(server.address("rfc2217")); });
    server.accept();
    client.join();
    ASSERT_TRUE(port) << diagnostics.err();
    EXPECT_NE(diagnostics.err().find("did not take the COM port option"), std::string::npos);
    server.drain();

    // Commands in the middle of a line, one cut between two writes.
    server.write(
        {'v', ',', IAC, WILL, OPTION_ECHO, '1', '3', IAC, SB, OPTION_COM_PORT, 106, 0x30, IAC});
    server.write({SE, '3', '2', IAC, 241, '\n', '\r'});
    EXPECT_EQ(readLine(*port), "v,1332");
    // Echo is refused (the device's replies are read as it sent them), and only once.
    EXPECT_EQ(server.drain(), negotiation(DONT, OPTION_ECHO));
}

TEST(NetworkOpen, FailsWithTheReasonAndWithinItsTime) {
    test::DiagnosticCapture diagnostics;
    const std::string refused = "tcp://127.0.0.1:" + std::to_string(test::freeLoopbackPort());
    const auto refusedOpen = SerialPort::open(refused);
    ASSERT_FALSE(refusedOpen);
    EXPECT_EQ(refusedOpen.message(), "connection refused");
    EXPECT_EQ(refusedOpen.error().code, ECONNREFUSED);
    EXPECT_NE(diagnostics.err().find(refused + " - connection refused"), std::string::npos);

    const auto noPort = SerialPort::open("tcp://127.0.0.1:0");
    ASSERT_FALSE(noPort);
    EXPECT_EQ(noPort.message(), "port 0 is not 1 to 65535");

    // A server that takes no connection: its queue full, the next connect hears nothing.
    const LoopbackListener full = listenOnLoopback(0);
    const std::string silent = "tcp://127.0.0.1:" + std::to_string(full.port);
    std::vector<std::unique_ptr<SerialPort>> queued;
    Timing timing;
    timing.replyTimeout = 400ms;  // the open's wait is the reply time-out of the timing given
    const auto start = Clock::now();
    // Each connect that completes fills the queue further; the first that cannot is timed.
    std::string failure;
    for (int i = 0; i < 8 && failure.rfind("timed out", 0) != 0; ++i) {
        const auto attempt = Clock::now();
        auto opened = SerialPort::open(silent, timing);
        if (opened) {
            queued.push_back(std::move(opened.value()));
            continue;
        }
        failure = opened.message();
        const auto took = Clock::now() - attempt;
        EXPECT_GE(took, 200ms);
        EXPECT_LT(took, 5s) << "bounded by about one reply time-out";
    }
    EXPECT_EQ(failure, "timed out after 400 ms");
    queued.clear();
    EXPECT_LT(Clock::now() - start, 30s);
}

// The doctor's check of a network port connects, then waits one reply time-out of the timing
// it is given for the revision of a device that never answers.
TEST(NetworkCheck, WaitsForTheRevisionTheReplyTimeOutOfItsTiming) {
    test::DiagnosticCapture diagnostics;
    const LoopbackListener server = listenOnLoopback(4);  // connects complete; nobody answers
    Timing timing;
    timing.replyTimeout = 1800ms;  // longer than the device's own, so that using it shows

    const auto start = Clock::now();
    const PortCheck check =
        checkNetworkPort("tcp://127.0.0.1:" + std::to_string(server.port), timing);
    const auto took = Clock::now() - start;
    ASSERT_FALSE(check.findings.empty());
    EXPECT_EQ(check.findings.back().check, "answer");
    EXPECT_TRUE(check.findings.back().problem);
    EXPECT_GE(took, 1700ms);
    EXPECT_LT(took, 15s);
}

TEST(NetworkLoss, AResetConnectionEndsTheLinkWithinFiveSeconds) {
    test::DiagnosticCapture diagnostics;
    NetworkStandIn standIn(NetworkProtocol::RawTcp);
    auto device = DeviceManager::create(std::vector<std::string>{standIn.address()});
    test::EventRecorder events;
    events.follow(device.get());
    ASSERT_TRUE(events.waitSettledConnection(15s));
    const auto dropped = Clock::now();
    standIn.listener().dropConnection(true);
    EXPECT_TRUE(test::waitFor([&] { return device->getConnectionState() != Connected; }, 10s));
    EXPECT_LT(Clock::now() - dropped, 5s);
    device->stop();
    EXPECT_TRUE(device->waitUntilStopped(10s));
}

}  // namespace
}  // namespace vornix
