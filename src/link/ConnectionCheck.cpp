/*
 * Turns a look at the machine and at each candidate port into findings, each either fine or a
 * problem with its fix, and renders them as text. Machine-wide facts are gathered once and handed
 * to the check of each local path, where they decide which fix is offered; network addresses go to
 * the network check instead. For a local path the steps build on each other: the node must resolve
 * to a character device before links, access, holders and ModemManager are looked at, and the port
 * is probed by opening just when access was granted. The formatter keeps the order in which the
 * findings were added.
 */
#include "link/ConnectionCheck.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

#include "link/MachineDiagnostics.h"
#include "link/NetworkAddress.h"
#include "link/NetworkCheck.h"
#include "link/PortDiagnostics.h"
#include "support/ErrorText.h"
#include "support/ProcessEnvironment.h"

namespace vornix {

namespace {

namespace fs = std::filesystem;

// Offered where no installed rule was found. The reload comes before the trigger, as the replayed
// events must already meet the new rule.
const char* const INSTALL_RULE_FIX =
    "install the udev rule: sudo cp packaging/70-vornix.rules /etc/udev/rules.d/ && "
    "sudo udevadm control --reload && sudo udevadm trigger --subsystem-match=tty "
    "(the package installs it by itself)";

// Gathered once per report, so that all local ports are judged against the same facts.
struct MachineFacts {
    // Unset when no rule is installed; otherwise the text shown as the detail of the "udev-rule"
    // finding.
    std::optional<std::string> rule;
    bool modemManager = false;
};

// Leaves the fix empty, which the formatter never prints for a finding that is no problem.
CheckFinding ok(std::string check, std::string detail) {
    return {std::move(check), false, std::move(detail), {}};
}

CheckFinding problem(std::string check, std::string detail, std::string fix) {
    return {std::move(check), true, std::move(detail), std::move(fix)};
}

// Falls back on the literal $USER, which the shell fills in when the suggested command is pasted.
std::string userName() {
    const auto user = currentUser();
    return user && !user->name.empty() ? user->name : "$USER";
}

// A node backed by hardware (a USB adapter, a built-in UART) rather than a pseudo-terminal.
bool isHardwareTty(const fs::path& node) {
    // Expects the resolved node, because sysfs knows kernel names and not link names: /dev/ttyUSB0
    // is looked up as /sys/class/tty/ttyUSB0/device. A lookup that fails counts as no hardware
    // instead of throwing.
    std::error_code error;
    return fs::exists(fs::path("/sys/class/tty") / node.filename() / "device", error);
}

// Compares resolved targets, so the node passed in must itself be canonical. Without the by-id
// folder the iterator starts with an error and the list stays empty.
std::vector<std::string> byIdLinksTo(const fs::path& node) {
    std::vector<std::string> links;
    std::error_code error;
    for (fs::directory_iterator it("/dev/serial/by-id", error), end; !error && it != end;
         it.increment(error)) {
        // Kept apart from the loop's own error: a dangling link is skipped, where sharing the
        // variable would end the walk.
        std::error_code linkError;
        if (fs::canonical(it->path(), linkError) == node && !linkError)
            links.push_back(it->path().string());
    }
    // Directory order is unspecified; sorting makes the first link, the one that gets reported,
    // the same on each run.
    std::sort(links.begin(), links.end());
    return links;
}

// Narrows a refusal down step by step: another error than permission, a group not yet active in
// this login, a missing rule, a rule not applied to this node, and last a missing group
// membership.
CheckFinding accessFinding(const std::string& path, const MachineFacts& machine) {
    if (::access(path.c_str(), R_OK | W_OK) == 0) return ok("access", "this user may open it");
    // Saved at once, before a later call can overwrite errno.
    const int error = errno;
    if (error != EACCES && error != EPERM) {
        return problem("access", std::string("cannot be opened: ") + errorText(error),
                       "look at the node's owner and mode: ls -lL " + path);
    }
    const auto group = nodeGroup(path);
    if (!group) return problem("access", "permission denied", "ls -lL " + path);
    std::string detail = "permission denied (group " + group->name + "; ";
    // Membership is recorded but this process does not carry it, since a login keeps the groups it
    // started with. Neither the rule nor adduser is needed then.
    if (group->userInGroup && !group->active) {
        detail += "you are in it, but not yet in this login)";
        return problem("access", detail,
                       "log out and in again (or run: newgrp " + group->name + ")");
    }
    detail += group->active ? "you are in it, but the node is not open to the group)"
                            : "you are not in it)";
    detail += machine.rule ? "; the udev rule is installed" : "; the udev rule is not installed";
    // Comes before the group cases below, so both of their fixes can take the rule as installed.
    if (!machine.rule) return problem("access", detail, INSTALL_RULE_FIX);
    if (group->active) {
        return problem("access", detail,
                       "re-apply the udev rule: sudo udevadm trigger --subsystem-match=tty");
    }
    return problem(
        "access", detail,
        "sudo adduser " + userName() + " " + group->name + ", then log out and in again");
}

// Two holders read as "PID 812 (cat), PID 90 (screen)"; an empty list gives an empty text.
std::string holderList(const std::vector<PortHolder>& holders) {
    std::string text;
    for (const auto& holder : holders) {
        text += (text.empty() ? "PID " : ", PID ") + std::to_string(holder.pid) + " (" +
                holder.command + ")";
    }
    return text;
}

// Busy is what stops the tool: another program holds the port exclusively. One that merely has
// it open too is named without being called a problem (the stand-in keeps its own side open).
// The window asks while it may hold the port itself: then the port is in use by this program.
CheckFinding holderFinding(const std::string& path, bool mayOpen) {
    std::vector<PortHolder> holders = findPortHolders(path);
    // This process is taken out of the list and remembered apart, so that the user is never told
    // to close the program that is asking.
    const bool openHere =
        std::erase_if(holders, [](const PortHolder& h) { return h.pid == ::getpid(); }) > 0;
    // Without access no probe is made; the default candidate just fills the variable, as each test
    // of its outcome also asks for mayOpen.
    const ScanCandidate probe = mayOpen ? diagnoseFailedOpen(path) : ScanCandidate{};
    if (mayOpen && probe.outcome == ScanOutcome::Busy) {
        const auto locking = findLockHolders(path);
        // Having the port open is not enough: this process must also be among the lock's holders,
        // or the busy port is somebody else's doing.
        if (openHere && std::find(locking.begin(), locking.end(), ::getpid()) != locking.end()) {
            return ok("holder", holders.empty() ? std::string("in use by this program")
                                                : "in use by this program; also open in " +
                                                      holderList(holders));
        }
        if (holders.empty()) {
            return problem("holder", "busy (held by a process of another user)",
                           "find it with: sudo fuser -v " + path);
        }
        // The one holding the lock first: it is the one to close.
        std::stable_partition(holders.begin(), holders.end(), [&](const PortHolder& h) {
            // With holders 300 and 410 and the lock at 410, the order becomes 410, 300, and the
            // fix names 410. The others keep their order.
            return std::find(locking.begin(), locking.end(), h.pid) != locking.end();
        });
        const auto& first = holders.front();
        return problem("holder", "held by " + holderList(holders),
                       "close " + first.command + " (or: kill " + std::to_string(first.pid) + ")");
    }
    if (mayOpen && probe.outcome == ScanOutcome::NotATerminal) {
        return problem("holder", "opens, but is not a terminal",
                       "point --port or VORNIX_PORT_DIRS at the device's serial port");
    }
    if (!holders.empty())
        return ok("holder", "also open in " + holderList(holders) + ", not exclusively");
    // The stronger wording needs the probe; without access just the list of holders was consulted.
    return ok("holder",
              mayOpen ? "no other program holds it" : "no process of this user has it open");
}

// No value means that there is nothing to report: ModemManager is not running, or the node has no
// hardware behind it.
std::optional<CheckFinding> modemManagerFinding(const fs::path& node, const MachineFacts& machine) {
    if (!machine.modemManager || !isHardwareTty(node)) return std::nullopt;
    const auto properties = udevProperties(node.string());
    // Without properties from udev, the installed rule is the best evidence left for how the port
    // is treated.
    if (!properties) {
        if (machine.rule)
            return ok("modemmanager",
                      "ModemManager runs; the udev rule tells it to leave the port alone");
        return problem("modemmanager",
                       "ModemManager runs and may probe the port (udevadm cannot tell)",
                       INSTALL_RULE_FIX);
    }
    const auto ignore = properties->find("ID_MM_DEVICE_IGNORE");
    if (ignore != properties->end() && ignore->second == "1") {
        return ok("modemmanager", "ModemManager leaves the port alone (ID_MM_DEVICE_IGNORE=1)");
    }
    // A rule acts on device events, so a port that was there before the rule came stays unmarked
    // until an event is triggered.
    if (machine.rule) {
        return problem("modemmanager",
                       "ModemManager runs and the port is not marked ID_MM_DEVICE_IGNORE",
                       "apply the installed rule: sudo udevadm trigger --subsystem-match=tty");
    }
    return problem("modemmanager",
                   "ModemManager runs and the port is not marked ID_MM_DEVICE_IGNORE",
                   INSTALL_RULE_FIX);
}

// Stops at the first failure of the node itself, as the later checks would have nothing to look
// at.
PortCheck checkPort(const std::string& path, const MachineFacts& machine) {
    PortCheck check{path, {}};
    auto& findings = check.findings;
    struct stat entry {};
    // lstat looks at the link and not its target, which tells a path that does not exist from a
    // link whose device has gone.
    if (::lstat(path.c_str(), &entry) != 0) {
        findings.push_back(problem("node", "does not exist", "plug the device in"));
        return check;
    }
    std::error_code error;
    const fs::path node = fs::canonical(path, error);
    struct stat info {};
    if (error || ::stat(node.c_str(), &info) != 0) {
        findings.push_back(problem("node", "the link leads nowhere (its device has gone)",
                                   "unplug the device and plug it in again"));
        return check;
    }
    if (!S_ISCHR(info.st_mode)) {
        findings.push_back(problem("node", node.string() + " is not a character device",
                                   "point --port or VORNIX_PORT_DIRS at the device's serial port"));
        return check;
    }
    findings.push_back(ok("node", node.string()));

    const auto links = byIdLinksTo(node);
    if (!links.empty()) {
        findings.push_back(ok("by-id", links.front()));
    } else if (isHardwareTty(node)) {
        // A problem for hardware alone; a pseudo-terminal gets no by-id link and passes below.
        findings.push_back(problem("by-id",
                                   "no /dev/serial/by-id link (udev has not named the port)",
                                   "sudo udevadm trigger --subsystem-match=tty"));
    } else {
        findings.push_back(ok("by-id", "none (not a hardware serial port)"));
    }

    const CheckFinding access = accessFinding(path, machine);
    const bool mayOpen = !access.problem;
    findings.push_back(access);
    findings.push_back(holderFinding(path, mayOpen));
    if (auto modemManager = modemManagerFinding(node, machine)) findings.push_back(*modemManager);
    return check;
}

// A network address counts as present without being contacted. stat follows links, so a link left
// dangling does not count.
bool anyPresent(const std::vector<std::string>& candidates) {
    return std::any_of(candidates.begin(), candidates.end(), [](const std::string& path) {
        struct stat info {};
        return isNetworkAddress(path) || ::stat(path.c_str(), &info) == 0;
    });
}

const char* labelOf(const std::string& check) {
    static const std::pair<const char*, const char*> labels[] = {
        {"ports", "ports"},
        {"udev-rule", "udev rule"},
        {"modemmanager", "ModemManager"},
        {"brltty", "brltty"},
        {"node", "node"},
        {"by-id", "by-id link"},
        {"access", "access"},
        {"holder", "other programs"},
        {"address", "address"},
        {"name", "name"},
        {"connection", "connection"},
        {"answer", "answer"},
    };
    for (const auto& [id, label] : labels) {
        if (check == id) return label;
    }
    // An unlisted id is shown as it stands. The pointer is into the caller's string and lasts no
    // longer than that.
    return check.c_str();
}

}  // namespace

bool ConnectionReport::hasProblem() const {
    const auto anyProblem = [](const std::vector<CheckFinding>& findings) {
        return std::any_of(findings.begin(), findings.end(),
                           [](const CheckFinding& f) { return f.problem; });
    };
    return anyProblem(machine) || std::any_of(ports.begin(), ports.end(), [&](const PortCheck& p) {
               return anyProblem(p.findings);
           });
}

ConnectionReport checkConnection(const std::vector<std::string>& candidates, const Timing& timing) {
    MachineFacts facts;
    facts.rule = installedUdevRule();
    facts.modemManager = isProcessRunning("ModemManager");
    // Decides the brltty finding: it is blamed just when no candidate is there.
    const bool present = anyPresent(candidates);

    ConnectionReport report;
    if (candidates.empty()) {
        report.machine.push_back(problem("ports", "no port whose name contains \"Vornix\"",
                                         "plug the device in (it shows up in /dev/serial/by-id)"));
    } else {
        report.machine.push_back(ok("ports", std::to_string(candidates.size()) + " candidate port" +
                                                 (candidates.size() == 1 ? "" : "s")));
    }
    if (facts.rule) {
        report.machine.push_back(ok("udev-rule", *facts.rule));
    } else if (const auto misplaced = misplacedUdevRule()) {
        report.machine.push_back(
            problem("udev-rule", *misplaced + " is in a folder udev does not read",
                    "sudo cp " + *misplaced +
                        " /etc/udev/rules.d/ && sudo udevadm control "
                        "--reload && sudo udevadm trigger --subsystem-match=tty"));
    } else {
        // Needed only for what it does (access without a group, ModemManager kept away): the
        // port checks say so where it matters.
        report.machine.push_back(ok("udev-rule", "not installed"));
    }
    // Never a problem here; whether it disturbs a port is judged port by port.
    report.machine.push_back(ok("modemmanager", facts.modemManager ? "running" : "not running"));
    if (!isBrlttyInstalled()) {
        report.machine.push_back(ok("brltty", "not installed"));
    } else if (present) {
        report.machine.push_back(ok("brltty", "installed (not in the way: the port is there)"));
    } else {
        report.machine.push_back(
            problem("brltty",
                    "installed; it takes some USB serial adapters for braille "
                    "displays, and their port vanishes",
                    "sudo apt remove brltty (unless a braille display is used)"));
    }
    for (const auto& path : candidates) {
        report.ports.push_back(isNetworkAddress(path) ? checkNetworkPort(path, timing)
                                                      : checkPort(path, facts));
    }
    return report;
}

std::vector<std::string> formatConnectionReport(const ConnectionReport& report) {
    std::vector<std::string> lines;
    const auto add = [&](const std::vector<CheckFinding>& findings) {
        for (const auto& finding : findings) {
            // Both prefixes are ten characters wide, as is the indent of the fix line, so the
            // texts line up.
            lines.push_back(std::string(finding.problem ? "  PROBLEM " : "  ok      ") +
                            labelOf(finding.check) + ": " + finding.detail);
            if (finding.problem) lines.push_back("          fix: " + finding.fix);
        }
    };
    lines.emplace_back("machine");
    add(report.machine);
    for (const auto& port : report.ports) {
        lines.push_back(port.path);
        add(port.findings);
    }
    return lines;
}

}  // namespace vornix
