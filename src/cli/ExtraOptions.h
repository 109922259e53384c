// The options of the production-line and scripting commands (provision, diff, doctor) and of
// watch's output formats and reconnect, registered beside the others by addExtraArguments.
// Plain values, filled once on the main thread by the parse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace vornix::cli {

// provision --jobs: each unit under way holds a port, a thread and the scan's own thread.
inline constexpr std::uint64_t MAX_STATION_JOBS = 64;

enum class ReadingFormat { Text, Json, Csv };

struct ExtraOptions {
    bool wait = false;                   // provision --wait: unit after unit as plugged in
    std::optional<std::uint64_t> units;  // provision --count N
    std::uint64_t jobs = 1;              // provision --jobs N: units under way at once
    std::optional<std::string> record;   // provision --record FILE
    ReadingFormat readingFormat = ReadingFormat::Text;  // watch --json / --csv
    bool reconnect = false;                             // watch --reconnect
    std::optional<std::string> limits;                  // motor-test --limits FILE
    std::optional<std::string> station;  // provision --station NAME, records --station NAME
    std::optional<bool> passed;          // records --result PASS|FAIL
    std::optional<std::string> since;    // records --since TIME
    ReadingFormat recordsFormat = ReadingFormat::Text;  // records --json / --csv
};

struct Options;

// The subcommands and options added to the parser; read back by applyExtraArguments.
struct ExtraArguments {
    CLI::App* provision = nullptr;
    CLI::App* diff = nullptr;
    CLI::App* doctor = nullptr;
    CLI::App* records = nullptr;
    CLI::Option* count = nullptr;
    CLI::Option* jobs = nullptr;
    CLI::Option* record = nullptr;
    CLI::Option* watchJson = nullptr;
    CLI::Option* watchCsv = nullptr;
    CLI::Option* limits = nullptr;
    CLI::Option* provisionStation = nullptr;
    CLI::Option* recordsStation = nullptr;
    CLI::Option* result = nullptr;
    CLI::Option* since = nullptr;
    bool jsonRecords = false;
    bool csvRecords = false;
    std::string stationName;
    std::string resultText;
    std::string sinceText;
    CLI::Option* doctorPort = nullptr;
    bool jsonReadings = false;
    bool csvReadings = false;
    std::uint64_t units = 0;
    std::uint64_t jobCount = 1;
    std::string recordFile;
    std::string limitsFile;
    std::string doctorPortText;
};

// Adds provision, diff and doctor, and the --json flags of info, ports, set and restore and
// watch's --json, --csv and --reconnect, to a parser that already has the other commands.
// `file` receives PROFILE / FILE.
void addExtraArguments(CLI::App& app, Options& options, std::string& file, ExtraArguments& extra);
// After a successful parse: the command chosen among the added ones and the values given.
void applyExtraArguments(const ExtraArguments& extra, const std::string& file, Options& options);

}  // namespace vornix::cli
