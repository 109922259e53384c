// The port scan's pass: lists the candidate ports, opens and asks every one of them at once,
// and takes the first in list order whose device answers (a candidate ahead of it gets its
// full reply time), so that a pass costs one reply time-out whatever the number of silent
// ports. Says for each candidate tried why it held no device. Runs on its caller's thread (the
// connection's supervisor); each candidate is opened and asked on a probe thread of the pass,
// joined before the pass returns.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "link/ScanReport.h"
#include "link/Timing.h"
#include "support/FrameBuffer.h"

namespace vornix {

class Exchange;

// The ports the scan tries: exactly `fixedPorts` when given, else the machine's ports whose
// entry name (not a folder above it) contains the product word.
std::vector<std::string> getPorts(
    const std::optional<std::vector<std::string>>& fixedPorts = std::nullopt);

class PortScanner {
public:
    // Asks the device on a port just opened who it is (the revision read): what it answered,
    // or empty when it gave no valid answer. Called on the probe threads, several at once.
    using Probe = std::function<FrameBuffer(Exchange& exchange)>;

    struct Pass {
        // Every candidate up to the one found (all of them when none was), in list order.
        ScanReport report;
        std::shared_ptr<Exchange> found;  // the port of the device found, open; or empty
        FrameBuffer identity;             // what that device answered the probe
    };

    // `timing`'s reply time-out bounds the open of a network port.
    explicit PortScanner(std::optional<std::vector<std::string>> fixedPorts, Timing timing = {});

    // One pass over the candidates listed now. A stop ends the probes under way at once (the
    // pass then finds nothing). The outcomes reported are logged once the pass has chosen.
    Pass runPass(const Probe& probe, const std::stop_token& stop) const;

    const std::optional<std::vector<std::string>>& fixedPorts() const { return m_fixedPorts; }

private:
    const std::optional<std::vector<std::string>> m_fixedPorts;
    const Timing m_timing;
};

}  // namespace vornix
