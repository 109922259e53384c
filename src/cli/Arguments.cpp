/*
 * Turns argv into an Options value, or into an exit status alone when help was shown or the input
 * was refused. The CLI11 option tree is built first, bound to fields of the result and to a few
 * plain locals. Parsing fills those, and afterwards the subcommand that was seen picks the command
 * while the locals are copied into the optional fields. Checks on the resulting values come last,
 * so a caller that gets options back has a port and a session file that are each either absent or
 * not empty.
 */
#include "cli/Arguments.h"

#include <CLI/CLI.hpp>
#include <limits>
#include <ostream>
#include <string_view>
#include <vector>

#include "cli/ExitStatus.h"
#include "cli/Output.h"
#include "cli/WholeNumberOption.h"
#include "device/SettingTable.h"
#include "link/NetworkAddress.h"

namespace vornix::cli {

namespace {

// CLI11 messages may span lines; the contract is one line per failure.
std::string oneLine(std::string text) {
    // Each break character becomes its own space, so "a\r\nb" turns into "a" and "b" with two
    // spaces between. Only spaces at the end are removed.
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// --timeout: whole seconds, at least one and at most a day.
constexpr std::uint64_t MAX_TIMEOUT_SECONDS = 86400;

// "pos-rotation, neg-rotation, cycle-timeout (minutes), ...; motor-speed, current-limit, and
// ir-detection need the access code", from the table of settings.
std::string settingNamesHelp() {
    std::string names;
    std::vector<std::string_view> advanced;
    // Every setting is listed before the semicolon. The advanced ones are also collected and named
    // a second time after it.
    for (const auto& info : settingTable()) {
        if (!names.empty()) names += ", ";
        names += info.name;
        if (info.id == SettingId::CycleTimeout) names += " (minutes)";
        if (info.advanced) advanced.push_back(info.name);
    }
    std::string gated;
    for (std::size_t i = 0; i < advanced.size(); ++i) {
        // With three advanced names, i = 1 gets ", " and i = 2 gets " and " because 2 + 1 equals
        // the size, which gives "a, b and c". With two, i = 1 is already the last and gets " and
        // ".
        if (i > 0) gated += i + 1 == advanced.size() ? " and " : ", ";
        gated += advanced[i];
    }
    return names + "; " + gated + " need the access code";
}

}  // namespace

ParseResult parseArguments(int argc, const char* const* argv, std::ostream& out,
                           std::ostream& err) {
    // CLI11 keeps references to these variables and writes to them during parse(), so they must
    // outlive it. One `file` can serve several subcommands because a command line selects just one
    // of them.
    Options options;
    std::string port;
    std::string sensor;
    std::uint64_t count = 0;
    std::string file;

    CLI::App app{"Configures a Vornix device attached as a serial port.", "vornix-conf"};
    app.require_subcommand(1);
    // Lets global options follow the command, as in "get --port PATH". Subcommands inherit this
    // when they are created, so it has to be set before the first add_subcommand.
    app.fallthrough();
    auto* portOption = app.add_option("--port", port, "Try only this port (no product-word filter)")
                           ->type_name("PATH");
    app.add_flag("-v,--verbose", options.verbose,
                 "Also write the log lines and the serial driver's diagnostics to stderr");
    std::string recordSession;
    auto* recordSessionOption =
        app.add_option("--record-session", recordSession,
                       "Write every byte sent and received, with its time, to FILE (JSON lines)")
            ->type_name("FILE");
    app.footer(
        "Exit status: 0 success, 1 device failed, 2 usage error, 3 no device found, "
        "4 access code missing or wrong, 5 settings differ (diff), 6 motor test outside its "
        "limits (motor-test --limits).\n");

    auto* ports = app.add_subcommand("ports", "List the candidate ports (no connection)");
    auto* info = app.add_subcommand("info", "Show port, revision and battery");

    auto* get = app.add_subcommand("get", "Read all six settings");
    get->add_flag("--json", options.json, "One JSON object on one line");

    auto* set = app.add_subcommand("set", "Save settings, each verified by the device's echo");
    // The words are only collected here; neither names nor values are looked at, so a bad
    // assignment still parses.
    set->add_option("assignments", options.assignments, settingNamesHelp())
        ->type_name("NAME=VALUE")
        ->required();
    set->add_flag("--access-code-stdin", options.accessCodeStdin,
                  "Read the access code as the first line of stdin");

    auto* watch = app.add_subcommand("watch", "Read a sensor about once a second");
    watch->add_option("sensor", sensor, "reed or ir")
        ->required()
        ->check(CLI::IsMember({"reed", "ir"}));
    auto* countOption =
        watch->add_option("--count", count, "Stop after N readings")
            ->type_name("N")
            ->transform(wholeNumberOption(1, std::numeric_limits<std::uint64_t>::max(),
                                          "number of readings"));

    auto* motor = app.add_subcommand("motor-test", "Run the motor test and show its readings");
    // The transform works on the typed text before CLI11 converts it to the 32-bit field, which
    // the upper limit of 86400 fits. Without the option the field keeps its initial 60.
    motor
        ->add_option("--timeout", options.timeoutSeconds,
                     "Give up after S seconds (default 60, at most 86400)")
        ->type_name("S")
        ->transform(wholeNumberOption(1, MAX_TIMEOUT_SECONDS, "number of seconds"));

    auto* saveExit =
        app.add_subcommand("save-exit", "Tell the device to save and leave configuration");

    auto* backup =
        app.add_subcommand("backup", "Write all six settings to FILE (or stdout) as JSON");
    auto* backupFile = backup->add_option("file", file, "Backup file")->type_name("FILE");

    auto* restore = app.add_subcommand("restore", "Save all six settings from a backup file");
    restore->add_option("file", file, "Backup file")->type_name("FILE")->required();
    restore->add_flag("--access-code-stdin", options.accessCodeStdin,
                      "Read the access code as the first line of stdin");

    auto* accessCode = app.add_subcommand("access-code", "Manage the access code");
    // A bare "access-code" is therefore a usage error, and testing accessCodeSet alone is enough
    // after a successful parse.
    accessCode->require_subcommand(1);
    auto* accessCodeSet =
        accessCode->add_subcommand("set", "Store a new access code (4 digits) as a salted hash");
    auto* replay = app.add_subcommand(
        "replay", "Print a recorded session (--record-session) as a readable transcript");
    replay->add_option("file", file, "Session file")->type_name("FILE")->required();
    ExtraArguments extra;
    addExtraArguments(app, options, file, extra);

    try {
        // Help requests are thrown as types derived from CLI::ParseError. Their handlers must stay
        // ahead of the general one, or --help would end with the usage status.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return {std::nullopt, EXIT_OK};
    } catch (const CLI::CallForAllHelp&) {
        out << app.help("", CLI::AppFormatMode::All);
        return {std::nullopt, EXIT_OK};
    } catch (const CLI::ParseError& e) {
        // Words that nothing in the option tree took. For "frobnicate" no subcommand was parsed
        // and the first leftover has no leading dash, so it is reported as an unknown command. For
        // "--bogus" the dash sends it on to CLI11's own message.
        const auto left = app.remaining();
        if (accessCode->parsed()) {
            // Whatever was typed after it may be the code itself: never repeat it.
            err << "vornix-conf: usage: vornix-conf access-code set (the code is read from stdin "
                   "or "
                   "asked for at the terminal, never given as an argument)\n";
        } else if (app.get_subcommands().empty() && !left.empty() &&
                   left.front().rfind('-', 0) != 0) {
            err << "vornix-conf: unknown command '" << left.front() << "'\n";
        } else {
            err << "vornix-conf: " << oneLine(e.what()) << '\n';
        }
        return {std::nullopt, EXIT_USAGE};
    }

    // count() tells a given but empty value from an option that was left out. Testing the string
    // instead would let an empty --port pass as "no port" and skip the refusal below.
    if (portOption->count() > 0) options.port = port;
    // A subcommand handle converts to true when that subcommand was parsed.
    if (*ports) options.command = Command::Ports;
    if (*info) options.command = Command::Info;
    if (*get) options.command = Command::Get;
    if (*set) options.command = Command::Set;
    if (*watch) {
        options.command = Command::Watch;
        // The IsMember check has already refused other words, so anything but "ir" is "reed" here.
        options.sensor = sensor == "ir" ? Sensor::Ir : Sensor::Reed;
        if (countOption->count() > 0) options.count = count;
    }
    if (*motor) options.command = Command::MotorTest;
    if (*saveExit) options.command = Command::SaveExit;
    if (*backup) {
        options.command = Command::Backup;
        // Without a name the field stays absent, which is how backup to stdout is told apart from
        // backup to a file.
        if (backupFile->count() > 0) options.file = file;
    }
    if (*restore) {
        options.command = Command::Restore;
        options.file = file;
    }
    if (*accessCodeSet) options.command = Command::AccessCodeSet;
    if (*replay) {
        options.command = Command::Replay;
        options.file = file;
    }
    if (recordSessionOption->count() > 0) options.recordSession = recordSession;
    // Runs after the parse, which fills what addExtraArguments bound, and before the checks below,
    // so that they see the final options.
    applyExtraArguments(extra, file, options);
    if (options.port && options.port->empty()) {
        err << "vornix-conf: --port needs a path\n";
        return {std::nullopt, EXIT_USAGE};
    }
    if (options.recordSession && options.recordSession->empty()) {
        err << "vornix-conf: --record-session needs a file\n";
        return {std::nullopt, EXIT_USAGE};
    }
    // A network address is checked whole before anything is opened.
    if (std::string problem; options.port && isNetworkAddress(*options.port) &&
                             !parseNetworkAddress(*options.port, problem)) {
        // Ordinary paths never get here, since isNetworkAddress is tested first. The parsed
        // address is dropped and options.port keeps the text as typed; `problem` is declared in
        // the condition so that it is still alive for this line.
        err << "vornix-conf: --port " << printable(*options.port) << ": " << problem << '\n';
        return {std::nullopt, EXIT_USAGE};
    }
    return {options, EXIT_OK};
}

}  // namespace vornix::cli
