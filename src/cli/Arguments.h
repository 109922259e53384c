// The command line of vornix-conf as a plain value: which command, its arguments and the global
// options. Parsed once on the main thread before anything is opened.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "cli/ExtraOptions.h"

namespace vornix::cli {

enum class Command {
    Ports,
    Info,
    Get,
    Set,
    Watch,
    MotorTest,
    SaveExit,
    Backup,
    Restore,
    AccessCodeSet,
    Provision,
    Diff,
    Doctor,
    Replay,
    Records,
};
enum class Sensor { Reed, Ir };

struct Options {
    std::optional<std::string> port;  // --port PATH: try only this path
    bool verbose = false;
    std::optional<std::string> recordSession;  // --record-session FILE
    Command command = Command::Ports;

    bool json = false;                     // --json of get, info, ports, set, restore, diff, doctor
    std::vector<std::string> assignments;  // set NAME=VALUE...
    bool accessCodeStdin = false;          // set/restore --access-code-stdin
    Sensor sensor = Sensor::Reed;          // watch reed|ir
    std::optional<std::uint64_t> count;    // watch --count N
    std::uint32_t timeoutSeconds = 60;     // motor-test --timeout S (whole seconds)
    // backup [FILE], restore FILE, provision PROFILE, diff FILE, replay FILE
    std::optional<std::string> file;
    ExtraOptions extra;  // provision, watch's output and reconnect
};

struct ParseResult {
    std::optional<Options> options;  // absent: exit with `exitStatus` (help shown or usage error)
    int exitStatus = 0;
};

// Help goes to `out`; a usage error becomes one "vornix-conf: MESSAGE" line on `err` (status 2).
ParseResult parseArguments(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace vornix::cli
