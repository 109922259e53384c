// The stand-in's network side, as a serial-to-network server gives it: a listening socket whose
// one connection at a time is relayed to and from a simulated device's terminal (opened as a
// tool opens it, at each connection), either raw or as Telnet with the COM port option. The
// network's faults are made here (a connection closed or reset, the server gone); the
// device's own faults stay the device's. Owned by a test or by vornix-devsim; its public
// operations may be called from any thread; the relay runs on a thread of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "link/NetworkAddress.h"

namespace vornix::sim {

// What a Telnet client asked of the line with the COM port option.
struct LineRequest {
    std::optional<std::uint32_t> speed;
    std::optional<std::uint8_t> dataSize;
    std::optional<std::uint8_t> parity;    // 1 none, 2 odd, 3 even, ...
    std::optional<std::uint8_t> stopSize;  // 1: one stop bit
    std::optional<std::uint8_t> control;   // 1: no flow control

    bool operator==(const LineRequest&) const = default;
};

class NetworkListener {
public:
    struct Options {
        // Where to listen (port 0: any free one) and how: NetworkProtocol::Telnet for Telnet
        // with the COM port option.
        NetworkAddress address;
        // The terminal the connections reach, asked for at each one (it changes at a replug).
        std::function<std::string()> terminal;
    };

    // Listens and starts relaying. Throws std::system_error when the address cannot be had.
    explicit NetworkListener(Options options);
    ~NetworkListener();  // ends the relay, closing the connection and the terminal
    NetworkListener(const NetworkListener&) = delete;
    NetworkListener& operator=(const NetworkListener&) = delete;

    std::uint16_t port() const;
    // The address a tool opens: "tcp://127.0.0.1:40123", "rfc2217://127.0.0.1:40123".
    std::string address() const;
    bool hasConnection() const;

    // --- Faults -------------------------------------------------------------------------------
    // Ends the connection now: closed in order, or reset (the far end reads an error).
    void dropConnection(bool reset);
    // Off: the connection is closed and the listening socket too, so that a connect is
    // refused; on: listening again on the same port.
    void setServing(bool serving);

    // Telnet: what the client asked of the line so far.
    LineRequest lineRequest() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace vornix::sim
