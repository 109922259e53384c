// The addresses of ports reached over the network: tcp://HOST:PORT (the line's bytes as they
// are) and rfc2217://HOST:PORT (Telnet with the COM port option, which sets the line's speed
// and format at the far end). HOST is a name, an IPv4 address or an IPv6 one in brackets
// ([::1]:PORT). Pure values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vornix {

enum class NetworkProtocol { RawTcp, Telnet };

struct NetworkAddress {
    NetworkProtocol protocol = NetworkProtocol::RawTcp;
    std::string host;  // without the brackets of an IPv6 address
    std::uint16_t port = 0;

    // The address as written: "tcp://host:4001", "rfc2217://[::1]:4002".
    std::string text() const;
};

// Whether the text is meant as a network address (it names a scheme: "something://"), so that
// it is never looked for as a path; parseNetworkAddress then says whether it is a good one.
bool isNetworkAddress(std::string_view text);

// The address, or absent with `problem` saying what is wrong with it ("no port: write
// tcp://HOST:PORT", "port 0 is not 1 to 65535", ...). Port 0 is taken only with `anyPort`
// (an address to listen on: any free port).
std::optional<NetworkAddress> parseNetworkAddress(std::string_view text, std::string& problem,
                                                  bool anyPort = false);

}  // namespace vornix
