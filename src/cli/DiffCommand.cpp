// diff: reads the device's settings and compares them with a backup file, one line per setting
// that differs, in the settings' order. Exit 0 when none differ, 5 when some do.
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/JsonOutput.h"
#include "cli/Output.h"
#include "cli/Session.h"
#include "device/SettingTable.h"
#include "device/SettingsFile.h"

namespace vornix::cli {

int runDiff(const Options& options) {
    // The file is checked before anything is opened.
    const auto loaded = readSettingsFile(*options.file);
    if (!loaded) return fail(EXIT_USAGE, *options.file + ": " + loaded.message());
    const SettingsData& file = loaded.value().settings;

    Session session(options.port);
    if (const int status = connectSession(session, options); status != EXIT_OK) return status;
    ExchangeOutcome read = ExchangeOutcome::NotSent;
    const auto device = session.device().readSettings(session.connection(), &read);
    if (!device) return fail(EXIT_DEVICE_FAILED, settingsReadFailure(read));

    std::vector<SettingDifference> differences;
    for (const auto& info : settingTable()) {
        const auto onDevice = settingValue(*device, info.id);
        const auto inFile = settingValue(file, info.id);
        if (onDevice != inFile) differences.push_back({std::string(info.name), onDevice, inFile});
    }
    if (options.json) {
        printLine(differencesJson(differences));
    } else {
        for (const auto& difference : differences) printLine(differenceLine(difference));
    }
    return differences.empty() ? EXIT_OK : EXIT_DIFFERENT;
}

}  // namespace vornix::cli
