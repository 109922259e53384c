// doctor: checks the machine and each candidate port, or the one port given (a network address
// too: its name, its connection, the device's answer), with the connection check of the core,
// which the window shows too, and names one fix per problem. Exit 0 when nothing is wrong, 1
// otherwise.
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/JsonText.h"
#include "cli/Output.h"
#include "cli/Ports.h"
#include "link/ConnectionCheck.h"
#include "link/ProcessTiming.h"

namespace vornix::cli {

namespace {

Json findingsJson(const std::vector<CheckFinding>& findings) {
    Json list = Json::array();
    for (const auto& finding : findings) {
        Json entry = Json::object();
        entry["check"] = finding.check;
        entry["problem"] = finding.problem;
        entry["detail"] = finding.detail;
        entry["fix"] = finding.problem ? Json(finding.fix) : Json();
        list.push_back(std::move(entry));
    }
    return list;
}

// {"ok": BOOL, "machine": [FINDING...], "ports": [{"path": PATH, "findings": [FINDING...]}]}
std::string reportJson(const ConnectionReport& report) {
    Json object = Json::object();
    object["ok"] = !report.hasProblem();
    object["machine"] = findingsJson(report.machine);
    Json ports = Json::array();
    for (const auto& port : report.ports) {
        Json entry = Json::object();
        entry["path"] = port.path;
        entry["findings"] = findingsJson(port.findings);
        ports.push_back(std::move(entry));
    }
    object["ports"] = std::move(ports);
    return jsonLine(object);
}

}  // namespace

int runDoctor(const Options& options) {
    const ConnectionReport report = checkConnection(candidatePorts(options.port), processTiming());
    if (options.json) {
        printLine(reportJson(report));
    } else {
        for (const auto& line : formatConnectionReport(report)) printLine(printable(line));
    }
    return report.hasProblem() ? EXIT_DEVICE_FAILED : EXIT_OK;
}

}  // namespace vornix::cli
