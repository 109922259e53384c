// Network port addresses: what is taken (with host and port as meant) and what is refused,
// with the words a user reads.
#include <gtest/gtest.h>

#include <string>

#include "link/NetworkAddress.h"

namespace vornix {
namespace {

// Feeds address texts to parseNetworkAddress and compares the protocol, host and port it returns,
// or the reason it leaves in its problem argument. GoodAddress holds one accepted text with the
// parts expected from it. isNetworkAddress is tested apart, since it only tells an address from a
// device path and also says yes to texts the parser refuses.
struct GoodAddress {
    const char* text;
    NetworkProtocol protocol;
    const char* host;
    std::uint16_t port;
};

TEST(NetworkAddress, TakesNamesIpv4AndBracketedIpv6) {
    // Ports 1 and 65535 are the ends of the range. Leading zeros do not mean octal (00080 is 80),
    // one closing slash is dropped, and the brackets around ::1 are not part of the host.
    const GoodAddress cases[] = {
        {"tcp://127.0.0.1:4001", NetworkProtocol::RawTcp, "127.0.0.1", 4001},
        {"rfc2217://localhost:65535", NetworkProtocol::Telnet, "localhost", 65535},
        {"tcp://[::1]:1", NetworkProtocol::RawTcp, "::1", 1},
        {"rfc2217://rig-7.example:2217/", NetworkProtocol::Telnet, "rig-7.example", 2217},
        {"tcp://127.0.0.1:00080", NetworkProtocol::RawTcp, "127.0.0.1", 80},
    };
    for (const auto& c : cases) {
        std::string problem;
        const auto address = parseNetworkAddress(c.text, problem);
        ASSERT_TRUE(address) << c.text << ": " << problem;
        EXPECT_EQ(address->protocol, c.protocol) << c.text;
        EXPECT_EQ(address->host, c.host) << c.text;
        EXPECT_EQ(address->port, c.port) << c.text;
    }
    std::string problem;
    // The host is held as ::1, so text() has to put the brackets back for the result to be parsed
    // again.
    EXPECT_EQ(parseNetworkAddress("tcp://[::1]:4001", problem)->text(), "tcp://[::1]:4001");
}

TEST(NetworkAddress, RefusesMalformedOnesSayingWhy) {
    // 99999999999999999999 does not fit in 64 bits, yet must be reported as out of range, not as
    // something that is no number.
    const std::pair<const char*, const char*> cases[] = {
        {"tcp://127.0.0.1", "no port"},
        {"tcp://127.0.0.1:", "no port"},
        {"tcp://:4001", "no host"},
        {"tcp://127.0.0.1:0", "port 0 is not 1 to 65535"},
        {"tcp://127.0.0.1:65536", "not 1 to 65535"},
        {"tcp://127.0.0.1:99999999999999999999", "not 1 to 65535"},
        {"tcp://127.0.0.1:40x1", "not a number"},
        {"tcp://127.0.0.1:-1", "not a number"},
        {"tcp://local host:4001", "no spaces"},
        {"tcp://127.0.0.1:4001 ", "no spaces"},
        {"tcp://::1:4001", "in brackets"},
        {"tcp://[::1:4001", "no ']'"},
        {"tcp://[::1]4001", "':' must follow"},
        {"telnet://127.0.0.1:23", "use tcp:// or rfc2217://"},
        {"tcp://user@host:4001", "not a host name"},
    };
    for (const auto& [text, why] : cases) {
        std::string problem;
        EXPECT_FALSE(parseNetworkAddress(text, problem)) << text;
        EXPECT_NE(problem.find(why), std::string::npos) << text << ": " << problem;
    }
    std::string problem;
    // The third argument lets port 0 through, which the same text is refused for above.
    EXPECT_TRUE(parseNetworkAddress("tcp://127.0.0.1:0", problem, true)) << "any free port";
}

TEST(NetworkAddress, OnlyASchemeMakesAnAddressNotAPath) {
    EXPECT_TRUE(isNetworkAddress("tcp://x"));
    EXPECT_TRUE(isNetworkAddress("udp://x:1"));
    EXPECT_FALSE(isNetworkAddress("/dev/ttyUSB0"));
    // Contains "://", but a slash stands before it, so looking for those characters alone would
    // take this path for an address.
    EXPECT_FALSE(isNetworkAddress("/tmp/a://b"));
    EXPECT_FALSE(isNetworkAddress("://x"));
}

}  // namespace
}  // namespace vornix
