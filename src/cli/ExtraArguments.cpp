/*
 * Registers further subcommands and options on a CLI11 parser, then copies what the parse found
 * into Options. addExtraArguments runs before the parse and keeps option pointers in
 * ExtraArguments; applyExtraArguments runs after it and asks those pointers what was given. Some
 * flags write straight into Options, while other values wait in ExtraArguments until they are
 * converted or known to have been given. The parser holds references to options, file and extra,
 * so all three must stay in place until the parse is over.
 */
#include <CLI/CLI.hpp>
#include <limits>

#include "cli/Arguments.h"
#include "cli/WholeNumberOption.h"

namespace vornix::cli {

namespace {

const char* const kAccessCodeHelp = "Read the access code as the first line of stdin";
const char* const kJsonHelp = "One JSON object on one line";

}  // namespace

void addExtraArguments(CLI::App& app, Options& options, std::string& file, ExtraArguments& extra) {
    // get_subcommand throws when the name is unknown, so these three, and ports, watch and
    // motor-test below, must be on the parser before this call.
    for (const char* name : {"info", "set", "restore"}) {
        app.get_subcommand(name)->add_flag("--json", options.json, kJsonHelp);
    }
    app.get_subcommand("ports")->add_flag("--json", options.json,
                                          "One JSON list of {\"path\", \"target\"} on one line");

    auto* watch = app.get_subcommand("watch");
    extra.watchJson = watch->add_flag("--json", extra.jsonReadings, "One JSON object per reading");
    extra.watchCsv = watch->add_flag("--csv", extra.csvReadings,
                                     "A time,sensor,value header, then a row per reading");
    // The parse fails when both flags are given, so at most one of jsonReadings and csvReadings is
    // true afterwards.
    extra.watchJson->excludes(extra.watchCsv);
    watch->add_flag("--reconnect", options.extra.reconnect,
                    "After the device is lost, wait for it and go on when it answers again");

    extra.limits = app.get_subcommand("motor-test")
                       ->add_option("--limits", extra.limitsFile,
                                    "Judge the test against the limits in FILE: the last line "
                                    "is PASS, or FAIL and the limit broken (exit 6)")
                       ->type_name("FILE");

    extra.provision = app.add_subcommand(
        "provision",
        "Put the settings of a backup file on one unit, or with --wait on unit after unit");
    // diff and records bind their required positional to this same string; applyExtraArguments
    // copies it for the subcommand that was parsed.
    extra.provision->add_option("profile", file, "Backup file with the settings to apply")
        ->type_name("PROFILE")
        ->required();
    auto* wait = extra.provision->add_flag(
        "--wait", options.extra.wait,
        "Provision each unit as it is plugged in, until Ctrl-C or --count");
    // needs makes the parse fail when --count comes without --wait. The upper bound is the largest
    // value extra.units can hold.
    extra.count =
        extra.provision->add_option("--count", extra.units, "With --wait: stop after N units")
            ->type_name("N")
            ->transform(
                wholeNumberOption(1, std::numeric_limits<std::uint64_t>::max(), "number of units"))
            ->needs(wait);
    // The help text and the upper bound both take MAX_STATION_JOBS, so they change together. The
    // "default 1" is written by hand and has to follow the initial values of jobCount and
    // ExtraOptions::jobs.
    extra.jobs = extra.provision
                     ->add_option("--jobs", extra.jobCount,
                                  "With --wait: provision up to N units at once, each on its "
                                  "own port (default 1, at most " +
                                      std::to_string(MAX_STATION_JOBS) + ")")
                     ->type_name("N")
                     ->transform(wholeNumberOption(1, MAX_STATION_JOBS, "number of jobs"))
                     ->needs(wait);
    extra.record =
        extra.provision
            ->add_option("--record", extra.recordFile,
                         "Keep one record per unit: a JSON-lines FILE, an SQLite database (.db, "
                         ".sqlite) or a postgresql:// URI")
            ->type_name("TARGET");
    // records --station writes the same stationName, so each of the two options keeps its own
    // pointer to show which one was given.
    extra.provisionStation =
        extra.provision
            ->add_option("--station", extra.stationName,
                         "The station's name in every record (default: the host name)")
            ->type_name("NAME");
    extra.provision->add_flag("--access-code-stdin", options.accessCodeStdin, kAccessCodeHelp);

    extra.diff = app.add_subcommand("diff", "Compare the device's settings with a backup file");
    extra.diff->add_option("file", file, "Backup file")->type_name("FILE")->required();
    extra.diff->add_flag("--json", options.json, kJsonHelp);

    extra.records = app.add_subcommand(
        "records", "List the records of provision: a JSON-lines file or a database");
    extra.records
        ->add_option("source", file,
                     "A JSON-lines file, an SQLite database (.db, .sqlite) or a postgresql:// URI")
        ->type_name("SOURCE")
        ->required();
    // IsMember compares the exact text, so "pass" is refused. applyExtraArguments relies on this:
    // whatever is not PASS must be FAIL.
    extra.result = extra.records->add_option("--result", extra.resultText, "Only PASS or only FAIL")
                       ->type_name("PASS|FAIL")
                       ->check(CLI::IsMember({"PASS", "FAIL"}));
    extra.recordsStation =
        extra.records->add_option("--station", extra.stationName, "Only this station's units")
            ->type_name("NAME");
    // The time stays as typed; this parse does not interpret it.
    extra.since = extra.records
                      ->add_option("--since", extra.sinceText,
                                   "Only units from TIME on (2026-12-18, 2026-12-18T09:00, local "
                                   "unless it ends in Z or an offset)")
                      ->type_name("TIME");
    // Local pointers are enough for these two flags: they serve only excludes, and the choice is
    // read back from the bools.
    auto* recordsJson =
        extra.records->add_flag("--json", extra.jsonRecords, "One JSON object per record and line");
    auto* recordsCsv =
        extra.records->add_flag("--csv", extra.csvRecords, "A header line, then a row per record");
    recordsJson->excludes(recordsCsv);

    extra.doctor = app.add_subcommand(
        "doctor", "Check the machine and each candidate port; one fix per problem found");
    extra.doctor->add_flag("--json", options.json, kJsonHelp);
    extra.doctorPort =
        extra.doctor
            ->add_option("port", extra.doctorPortText,
                         "Check only this port: a path, tcp://HOST:PORT or rfc2217://HOST:PORT "
                         "(as --port)")
            ->type_name("PORT");
}

// Needs an extra that addExtraArguments has filled, since its pointers are dereferenced without a
// null check. A CLI::App converts to true when its subcommand appeared on the command line.
void applyExtraArguments(const ExtraArguments& extra, const std::string& file, Options& options) {
    // No check for watch is needed, as only its flags set these bools. With neither, readingFormat
    // stays Text.
    if (extra.jsonReadings) options.extra.readingFormat = ReadingFormat::Json;
    if (extra.csvReadings) options.extra.readingFormat = ReadingFormat::Csv;
    // count() tells how often an option was given. Without --limits the optional stays empty
    // instead of holding an empty file name.
    if (extra.limits->count() > 0) options.extra.limits = extra.limitsFile;
    if (*extra.provision) {
        options.command = Command::Provision;
        options.file = file;
        // With --count 3 units becomes 3; without it the optional stays empty rather than taking
        // the 0 that extra.units starts with.
        if (extra.count->count() > 0) options.extra.units = extra.units;
        if (extra.jobs->count() > 0) options.extra.jobs = extra.jobCount;
        if (extra.record->count() > 0) options.extra.record = extra.recordFile;
    }
    if (*extra.doctor) {
        options.command = Command::Doctor;
        // A port named after doctor replaces the value in options.port; without one that value is
        // kept.
        if (extra.doctorPort->count() > 0) options.port = extra.doctorPortText;
    }
    if (*extra.provision && extra.provisionStation->count() > 0) {
        options.extra.station = extra.stationName;
    }
    if (*extra.records) {
        options.command = Command::Records;
        // Here file carries SOURCE, which may be a database URI and not a path.
        options.file = file;
        if (extra.recordsStation->count() > 0) options.extra.station = extra.stationName;
        // Three states result: empty without --result, true for PASS, false for FAIL.
        if (extra.result->count() > 0) options.extra.passed = extra.resultText == "PASS";
        if (extra.since->count() > 0) options.extra.since = extra.sinceText;
        if (extra.jsonRecords) options.extra.recordsFormat = ReadingFormat::Json;
        if (extra.csvRecords) options.extra.recordsFormat = ReadingFormat::Csv;
    }
    if (*extra.diff) {
        options.command = Command::Diff;
        options.file = file;
    }
}

}  // namespace vornix::cli
