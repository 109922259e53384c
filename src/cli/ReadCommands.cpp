// The commands that read from the device (info, get, backup), list ports, or end the
// configuration (save-exit).
#include <cstdio>
#include <utility>

#include "cli/BackupTarget.h"
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/JsonOutput.h"
#include "cli/Output.h"
#include "cli/Ports.h"
#include "cli/Session.h"
#include "cli/SettingNames.h"
#include "cli/SettingsJson.h"
#include "device/SettingTable.h"
#include "device/SettingsFile.h"
#include "support/IsoTime.h"

namespace vornix::cli {

namespace {

// The device reports the battery in steps of 1/111 V.
constexpr double BATTERY_STEPS_PER_VOLT = 111.0;

std::string formatVolts(std::int64_t raw) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f V", static_cast<double>(raw) / BATTERY_STEPS_PER_VOLT);
    return text;
}

}  // namespace

int runPorts(const Options& options) {
    if (options.json) {
        printLine(portsJson(candidatePorts(options.port)));
        return EXIT_OK;
    }
    for (const auto& path : candidatePorts(options.port)) printLine(printable(path));
    return EXIT_OK;
}

int runInfo(const Options& options) {
    Session session(options.port);
    if (const int status = connectSession(session, options); status != EXIT_OK) return status;
    // The connect's own reading: one battery read per connect, and an unanswered one leaves
    // the battery unknown rather than failing what the identification already showed.
    const auto raw = session.battery();
    if (options.json) {
        printLine(infoJson(session.port(), session.revisionBytes(), raw));
        return EXIT_OK;
    }
    printLine("port: " + printable(session.port()));
    printLine("revision: " + printable(session.revision()));
    printLine("battery: " + (raw ? formatVolts(*raw) : std::string("unknown")));
    printLine("battery-raw: " + (raw ? std::to_string(*raw) : std::string("unknown")));
    return EXIT_OK;
}

int runGet(const Options& options) {
    Session session(options.port);
    if (const int status = connectSession(session, options); status != EXIT_OK) return status;
    ExchangeOutcome read = ExchangeOutcome::NotSent;
    const auto settings = session.device().readSettings(session.connection(), &read);
    if (!settings) return fail(EXIT_DEVICE_FAILED, settingsReadFailure(read));
    if (options.json) {
        printLine(settingsJsonLine(*settings));
    } else {
        for (const auto& info : settingTable()) {
            printLine(std::string(info.name) + "=" +
                      std::to_string(settingValue(*settings, info.id)));
        }
    }
    return EXIT_OK;
}

int runBackup(const Options& options) {
    // Checked before connecting: a target that may not be replaced is a usage error and nothing
    // is sent. Without FILE, or with "-", the backup goes to standard output.
    std::unique_ptr<BackupTarget> target;
    if (options.file && *options.file != "-") {
        auto prepared = BackupTarget::prepare(*options.file);
        if (!prepared) return fail(EXIT_USAGE, prepared.message());
        target = std::move(prepared).value();
    }
    Session session(options.port);
    if (const int status = connectSession(session, options); status != EXIT_OK) return status;
    ExchangeOutcome read = ExchangeOutcome::NotSent;
    const auto settings = session.device().readSettings(session.connection(), &read);
    if (!settings) return fail(EXIT_DEVICE_FAILED, settingsReadFailure(read));
    const std::string text = formatSettingsFile(
        {printable(session.revision()), isoUtcTime(std::chrono::system_clock::now()), *settings});
    if (!target) {
        printText(text);
        return EXIT_OK;
    }
    if (const auto written = target->commit(text); !written) {
        return fail(EXIT_DEVICE_FAILED, "cannot write " + *options.file + ": " + written.message());
    }
    printLine("backup written to " + printable(*options.file));
    return EXIT_OK;
}

int runSaveExit(const Options& options) {
    Session session(options.port);
    if (const int status = connectSession(session, options); status != EXIT_OK) return status;
    // Bound to the connection made here: a device lost before the command goes out (and
    // perhaps found again) gets nothing.
    if (session.connectionLost() || !session.device().saveAndExit(session.connection())) {
        return fail(EXIT_DEVICE_FAILED,
                    session.connectionLost()
                        ? "save-exit not sent: device lost"
                        : "save-exit not sent: the write to " + session.port() + " failed");
    }
    // The device does not answer this command: all that is known is that it was sent.
    printLine("save-exit sent");
    return EXIT_OK;
}

}  // namespace vornix::cli
