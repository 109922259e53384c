#include "link/NetworkAddress.h"

#include <algorithm>
#include <cctype>

namespace vornix {

namespace {

constexpr std::string_view SCHEME_SEPARATOR = "://";
constexpr std::string_view RAW_SCHEME = "tcp";
constexpr std::string_view TELNET_SCHEME = "rfc2217";

bool allDigits(std::string_view text) {
    // all_of is true for empty text, hence the separate test. The cast matters because isdigit is
    // undefined for a negative char.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

bool hasSpace(std::string_view text) {
    // Control characters count too. A NUL inside the host would otherwise cut it short where the
    // name lookup takes it as a C string.
    return std::any_of(text.begin(), text.end(), [](char c) {
        return std::isspace(static_cast<unsigned char>(c)) != 0 ||
               std::iscntrl(static_cast<unsigned char>(c)) != 0;
    });
}

std::optional<NetworkAddress> refuse(std::string& problem, std::string why) {
    problem = std::move(why);
    return std::nullopt;
}

}  // namespace

std::string NetworkAddress::text() const {
    // A host holding ':' needs its brackets back, or its last group would read as the port and the
    // text would not parse again.
    const bool ipv6 = host.find(':') != std::string::npos;
    std::string result(protocol == NetworkProtocol::Telnet ? TELNET_SCHEME : RAW_SCHEME);
    result += SCHEME_SEPARATOR;
    result += ipv6 ? "[" + host + "]" : host;
    return result + ":" + std::to_string(port);
}

bool isNetworkAddress(std::string_view text) {
    const std::size_t separator = text.find(SCHEME_SEPARATOR);
    if (separator == std::string_view::npos || separator == 0) return false;
    const std::string_view scheme = text.substr(0, separator);
    return std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
    });
}

std::optional<NetworkAddress> parseNetworkAddress(std::string_view text, std::string& problem,
                                                  bool anyPort) {
    if (!isNetworkAddress(text)) return refuse(problem, "not a network address");
    if (hasSpace(text)) return refuse(problem, "an address holds no spaces");
    const std::size_t separator = text.find(SCHEME_SEPARATOR);
    const std::string_view scheme = text.substr(0, separator);
    NetworkAddress address;
    if (scheme == RAW_SCHEME) {
        address.protocol = NetworkProtocol::RawTcp;
    } else if (scheme == TELNET_SCHEME) {
        address.protocol = NetworkProtocol::Telnet;
    } else {
        return refuse(problem, "unknown kind of address '" + std::string(scheme) +
                                   "://': use tcp:// or rfc2217://");
    }
    std::string_view rest = text.substr(separator + SCHEME_SEPARATOR.size());
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);  // tcp://host:4001/
    const std::string form = std::string(scheme) + "://HOST:PORT";

    std::string_view host;
    std::string_view port;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos)
            return refuse(problem, "no ']' after the IPv6 address");
        // For "[::1]:4002" the bracket closes at 4, so the host is the 3 characters "::1", `after`
        // is ":4002" and the port "4002".
        host = rest.substr(1, close - 1);
        const std::string_view after = rest.substr(close + 1);
        if (after.empty()) return refuse(problem, "no port: write " + form);
        if (after.front() != ':') return refuse(problem, "':' must follow the IPv6 address");
        port = after.substr(1);
    } else {
        const std::size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos) return refuse(problem, "no port: write " + form);
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        // In "::1:4002" the last group cannot be told from a port, so a second colon is refused
        // rather than guessed at.
        if (host.find(':') != std::string_view::npos) {
            return refuse(problem, "an IPv6 address goes in brackets: " + std::string(scheme) +
                                       "://[ADDRESS]:PORT");
        }
    }
    if (host.empty()) return refuse(problem, "no host: write " + form);
    if (host.find_first_of("/@?#[]") != std::string_view::npos) {
        return refuse(problem, "'" + std::string(host) + "' is not a host name");
    }
    if (port.empty()) return refuse(problem, "no port: write " + form);
    if (!allDigits(port))
        return refuse(problem, "port '" + std::string(port) + "' is not a number");
    // Leading zeros are cut, so that no number of digits overflows the check.
    const std::string_view digits = port.substr(std::min(port.find_first_not_of('0'), port.size()));
    // "0004001" has become "4001", and "000" has become empty and counts as 0. More than five
    // digits give 100000, which fails the range check below without stol ever seeing a number too
    // large for it.
    const long value = digits.size() > 5 ? 100000
                       : digits.empty()  ? 0
                                         : std::stol(std::string(digits));
    if (value < (anyPort ? 0 : 1) || value > 65535) {
        return refuse(problem, "port " + std::string(port) + " is not 1 to 65535");
    }
    address.host = std::string(host);
    // The range check above makes this narrowing lossless.
    address.port = static_cast<std::uint16_t>(value);
    return address;
}

}  // namespace vornix
