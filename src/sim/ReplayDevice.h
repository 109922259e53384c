// The replay stand-in: serves a recorded device (ReplayScript) on a pseudo-terminal, published
// as a link in a port folder. Each time the tool opens the port the next recorded opening is
// played: its requests are matched as they come (ReplayMatcher) and answered with the recorded
// bytes at the recorded delays, monitor frames go out timed from their motor-test request, and
// a recorded hang-up pulls the port (it comes back as the recording shows). What differs from
// the recording is told to `report`, one line each. Owned by vornix-devsim or a test; its
// thread does all the work, and `report` is called on it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "sim/ReplayScript.h"

namespace vornix::sim {

struct ReplayOptions {
    std::filesystem::path dir;  // the link is made here
    std::string linkName;       // e.g. cu.Vornix-sim
    bool fast = false;          // every recorded delay taken as none
    std::function<void(const std::string& line)> report;
};

class ReplayDevice {
public:
    // Opens the pty and makes the link; throws std::runtime_error when it cannot.
    ReplayDevice(ReplayScript script, ReplayOptions options);
    ~ReplayDevice();  // stops the thread and removes the link
    ReplayDevice(const ReplayDevice&) = delete;
    ReplayDevice& operator=(const ReplayDevice&) = delete;

    std::string portPath() const;
    std::string slavePath() const;  // empty while the port is away after a hang-up

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The link name for a recorded port: its own file name when that holds the product word (so the
// scan finds it) and no control character, else cu.Vornix-replay.
std::string replayLinkName(const std::string& recordedPort);

}  // namespace vornix::sim
