// A settings backup file as the tool writes one, for the tests that hand the tool a profile.
#pragma once

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "sim/SimulatedDevice.h"

namespace vornix::test {

// Writes a backup of `s` (and `extra` keys beside its own) to `path`; returns the path's text.
inline std::string writeProfileFile(const std::filesystem::path& path, const sim::Settings& s,
                                    const nlohmann::json& extra = nlohmann::json::object()) {
    nlohmann::json file = {{"format", "vornix-settings"},
                           {"version", 1},
                           {"settings",
                            {{"pos-rotation", s.posRotation},
                             {"neg-rotation", s.negRotation},
                             {"cycle-timeout", s.cycleTimeoutMins},
                             {"motor-speed", s.motorSpeed},
                             {"current-limit", s.currThreshold},
                             {"ir-detection", s.minIRDetection}}}};
    file.update(extra);
    std::ofstream(path) << file.dump();
    return path.string();
}

}  // namespace vornix::test
