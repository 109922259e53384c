// The connection check (vornix-conf doctor, the window's Help > Connection check): for the
// machine and for each candidate port, what was looked at, whether it stands in the way, and
// for each problem one exact fix. Built from the port diagnostics (PortDiagnostics.h,
// MachineDiagnostics.h); nothing is kept open. Any thread; takes up to a few seconds when
// udevadm is slow.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "link/Timing.h"

namespace vornix {

struct CheckFinding {
    std::string check;  // "udev-rule", "modemmanager", "brltty", "ports", "node", "by-id",
                        // "access", "holder"; for a network port "address", "name",
                        // "connection", "answer"
    bool problem = false;
    std::string detail;  // what was found, for a person to read
    std::string fix;     // for a problem: the one thing to do; empty otherwise
};

struct PortCheck {
    std::string path;
    std::vector<CheckFinding> findings;
};

struct ConnectionReport {
    std::vector<CheckFinding> machine;
    std::vector<PortCheck> ports;
    bool hasProblem() const;
};

// Checks the machine and each of `candidates` (the scan's candidate ports, or the one --port;
// a network address is checked as NetworkCheck.h says, within `timing`'s reply time-out).
ConnectionReport checkConnection(const std::vector<std::string>& candidates,
                                 const Timing& timing = {});

// The report as lines for a person: a heading per part, then "ok" or "PROBLEM" per check with
// its detail, and "fix: ..." under each problem.
std::vector<std::string> formatConnectionReport(const ConnectionReport& report);

}  // namespace vornix
