// provision --wait: a station takes units as their ports appear and provisions up to `jobs` of
// them at the same time, each on its own connection and its own thread. Units are numbered in
// the order their ports appeared; each one's record and line are written as it ends (see
// UnitLog). It ends after `units` units, after a record that could not be written, or at
// SIGINT, SIGTERM or SIGHUP; it then lets the units under way end first. Runs on the main
// thread; the units' threads are joined before it returns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/ProvisionLog.h"
#include "cli/ProvisionUnit.h"

namespace vornix::cli {

struct StationPlan {
    std::optional<std::string> port;     // --port: only this entry
    std::uint64_t jobs = 1;              // units under way at most
    std::optional<std::uint64_t> units;  // --count: the units to take; absent: no end
};

int runStation(const StationPlan& plan, const Profile& profile, UnitLog& log);

}  // namespace vornix::cli
