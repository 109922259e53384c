/*
 * Checks a network port in steps that each need the one before: parse the address, look up the
 * host, connect, and ask the device for its revision. Each step adds one finding, and the first
 * that fails adds a problem with a suggested fix and ends the check. The findings are therefore in
 * the order of the steps, and only the last can be a problem.
 */
#include "link/NetworkCheck.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <chrono>
#include <memory>

#include "link/DeviceProtocol.h"
#include "link/Globals.h"
#include "link/NetworkAddress.h"
#include "link/serial.h"

namespace vornix {

namespace {

using Clock = std::chrono::steady_clock;

CheckFinding ok(std::string check, std::string detail) {
    // The empty last field is the fix, which a finding without a problem does not need.
    return {std::move(check), false, std::move(detail), {}};
}

CheckFinding problem(std::string check, std::string detail, std::string fix) {
    return {std::move(check), true, std::move(detail), std::move(fix)};
}

// The host's addresses as text ("127.0.0.1, ::1"), or the lookup's failure.
bool resolve(const std::string& host, std::string& text) {
    addrinfo hints{};
    // Asks for IPv4 and IPv6 addresses alike. Fixing the socket type below keeps the lookup from
    // listing each address once per type.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int code = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (code != 0) {
        // `text` carries the reason on failure and the address list on success, so the return
        // value must be read first.
        text = code == EAI_NONAME ? "no such host" : ::gai_strerror(code);
        return false;
    }
    // Frees the whole list on return; the loop only walks it and must not free entries.
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        char name[INET6_ADDRSTRLEN] = {};
        // The two address structures keep the raw address at different offsets, and inet_ntop
        // needs a pointer to that part, not to the structure.
        const void* raw =
            entry->ai_family == AF_INET6
                ? static_cast<const void*>(
                      &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr)
                : static_cast<const void*>(
                      &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr);
        if (::inet_ntop(entry->ai_family, raw, name, sizeof name) == nullptr) continue;
        if (text.find(name) != std::string::npos) continue;
        text += (text.empty() ? "" : ", ") + std::string(name);
    }
    return true;
}

// The revision the device answers on the open port, or empty when it does not in time.
std::string readRevision(SerialPort& port, std::chrono::milliseconds replyTimeout) {
    if (!send_frame(port, DeviceProtocol::createFrame(READ_REV_REQ, nullptr, 0))) return {};
    // One deadline covers the whole exchange, so other lines arriving meanwhile do not extend the
    // wait.
    const auto deadline = Clock::now() + replyTimeout;
    for (;;) {
        ReadEnd end = ReadEnd::Stopped;
        // Lines already received are gone through before waiting for more, and those that are not
        // the revision reply are dropped.
        while (auto line = port.takeLine(END_1, 4096, end)) {
            std::string text((*line)->begin(), (*line)->end());
            // When lines end with a line feed and then a carriage return, splitting at the line
            // feed leaves the carriage return at the head of the next line. "\rb,1.2" becomes
            // "b,1.2", which gives "1.2".
            if (!text.empty() && text.front() == static_cast<char>(END_2)) text.erase(0, 1);
            // At least one character must follow "b,", as an empty result means no answer to the
            // caller.
            if (text.size() > 2 && text[0] == static_cast<char>(READ_REV_RESP) && text[1] == ',')
                return text.substr(2);
        }
        // Running out of time and a failed read both end in the empty result; the caller does not
        // tell them apart.
        if (!port.waitForBytes(deadline)) return {};
        if (!port.fill()) return {};
    }
}

// The port each way of serving can be set with, for the fixes.
std::string serverHint(const NetworkAddress& address) {
    return address.protocol == NetworkProtocol::Telnet
               ? "a ser2net accepter telnet(rfc2217),tcp," + std::to_string(address.port)
               : "a ser2net accepter tcp," + std::to_string(address.port);
}

}  // namespace

PortCheck checkNetworkPort(const std::string& text, const Timing& timing) {
    PortCheck check;
    check.path = text;
    std::string why;
    // anyPort stays false: port 0 has a meaning only for listening, not for connecting.
    const auto address = parseNetworkAddress(text, why);
    if (!address) {
        check.findings.push_back(
            problem("address", why, "write tcp://HOST:PORT or rfc2217://HOST:PORT"));
        return check;
    }
    check.findings.push_back(
        ok("address",
           address->protocol == NetworkProtocol::Telnet
               ? "Telnet with the COM port option to " + address->host + ", port " +
                     std::to_string(address->port)
               : "raw TCP to " + address->host + ", port " + std::to_string(address->port)));

    std::string addresses;
    // `addresses` holds the failure's reason when this is false, which is why the finding prints
    // it after the host.
    if (!resolve(address->host, addresses)) {
        check.findings.push_back(
            problem("name", address->host + ": " + addresses,
                    "check the host name, or write the machine's address instead"));
        return check;
    }
    check.findings.push_back(ok("name", address->host + " is " + addresses));

    auto port = SerialPort::open(text, timing);
    if (!port) {
        const std::string& failure = port.message();
        // Compares the exact message text, so if SerialPort words it differently, the advice
        // silently falls back to the general one about the network.
        const bool refused = failure == "connection refused";
        check.findings.push_back(problem(
            "connection", failure,
            refused ? "start the server on " + address->host + " with " + serverHint(*address) +
                          " (see the ser2net configuration in docs/cli.md)"
                    : "check that " + address->host +
                          " is up and that the network (a firewall) "
                          "lets port " +
                          std::to_string(address->port) + " through"));
        return check;
    }
    check.findings.push_back(ok("connection", "connected"));
    // A connection proves only that the server listens; the revision read shows whether a device
    // is behind it.
    const std::string revision = readRevision(**port, timing.replyTimeout);
    // Lets go of the port as soon as the read is over, before the finding is put together.
    port.value().reset();
    if (revision.empty()) {
        check.findings.push_back(problem(
            "answer", "no answer to the revision read",
            "the server runs, but no device answered: check the serial device in its "
            "configuration, its speed (115200 8N1), that the device is on, and that no other "
            "program is connected"));
    } else {
        check.findings.push_back(ok("answer", "revision " + revision));
    }
    return check;
}

}  // namespace vornix
