// The machine's side of the port diagnostics (beside PortDiagnostics.h, which looks at one
// port): whether ModemManager runs, whether brltty is installed, where the device's udev rule is,
// and what udev knows of a port node (from `udevadm info`, when udevadm is there). Pure
// inspection; external programs are run only from fixed paths with fixed arguments, never
// through a shell. Any thread.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vornix {

// The name the device's udev rule is installed under.
inline constexpr const char* UDEV_RULE_NAME = "70-vornix.rules";

// True when a process whose command (/proc/PID/comm) is `command` runs.
bool isProcessRunning(const std::string& command);

// True when brltty is installed (its program or its udev rules are there): it claims some USB
// serial adapters for braille displays, and their port then vanishes.
bool isBrlttyInstalled();

// Where the udev rule is: the first of the folders udev reads that holds it; absent when none.
std::optional<std::string> installedUdevRule();
// A copy in a folder udev does not read (an install with --prefix /usr/local); absent when none.
std::optional<std::string> misplacedUdevRule();

// udev's properties of the node `path` leads to (ID_MM_DEVICE_IGNORE, ...); absent when udevadm
// is not installed or udev does not know the node (a pseudo-terminal, a container).
std::optional<std::map<std::string, std::string>> udevProperties(const std::string& path);

// Runs the program at the absolute `argv[0]` with `argv`, stdin and stderr on /dev/null and a
// fixed small environment; its stdout (at most `maxOutput` bytes) when it exited with 0 within
// `timeout`, else absent (a program still running then is killed).
std::optional<std::string> runFixedProgram(const std::vector<std::string>& argv,
                                           std::chrono::milliseconds timeout,
                                           std::size_t maxOutput = std::size_t{64} * 1024);

}  // namespace vornix
