// A device stand-in reached over the network through the stand-in's own listener on a loopback
// port (any free one), raw or as Telnet with the COM port option. Used on the test's thread.
#pragma once

#include <memory>
#include <string>

#include "sim/NetworkListener.h"
#include "sim/SimulatedDevice.h"

namespace vornix::test {

class NetworkStandIn {
public:
    explicit NetworkStandIn(NetworkProtocol protocol, sim::Options options = {})
        : m_sim(std::make_unique<sim::SimulatedDevice>(std::move(options))) {
        NetworkAddress address;
        address.protocol = protocol;
        address.host = "127.0.0.1";
        sim::SimulatedDevice* const device = m_sim.get();
        m_listener = std::make_unique<sim::NetworkListener>(
            sim::NetworkListener::Options{address, [device] { return device->slavePath(); }});
    }

    sim::SimulatedDevice& sim() { return *m_sim; }
    sim::NetworkListener& listener() { return *m_listener; }
    // "tcp://127.0.0.1:PORT" or "rfc2217://127.0.0.1:PORT".
    std::string address() const { return m_listener->address(); }

private:
    std::unique_ptr<sim::SimulatedDevice> m_sim;
    std::unique_ptr<sim::NetworkListener> m_listener;  // after the device: it goes first
};

}  // namespace vornix::test
