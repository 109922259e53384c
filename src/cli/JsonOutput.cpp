/*
 * Turns values that the commands have already gathered into text for scripts. Most functions build
 * a Json tree and pass it to jsonLine, which does the escaping, while the difference text and the
 * CSV header are plain strings. The JSON lines come back without a line feed. Keys appear in the
 * order they are assigned here, so moving an assignment changes the output. portsJson also asks
 * the file system where each path leads.
 */
#include "cli/JsonOutput.h"

#include <array>
#include <cmath>
#include <filesystem>

#include "cli/JsonText.h"
#include "device/SettingTable.h"
#include "support/CsvText.h"
#include "support/IsoTime.h"

namespace vornix::cli {

namespace {

constexpr double BATTERY_STEPS_PER_VOLT = 111.0;

// canonical() follows every link and needs the end of the chain to exist; with the error_code
// overload a dangling link or a vanished port gives an empty string here, not an exception.
std::string targetOf(const std::string& path) {
    std::error_code error;
    const auto target = std::filesystem::canonical(path, error);
    return error ? std::string{} : target.string();
}

}  // namespace

// Scales to hundredths, rounds and scales back: raw 1000 gives 9.009..., then 901, then 9.01.
double batteryVolts(std::uint16_t raw) {
    return std::round(static_cast<double>(raw) / BATTERY_STEPS_PER_VOLT * 100.0) / 100.0;
}

std::string infoJson(const std::string& port, const std::string& revision,
                     std::optional<std::uint16_t> batteryRaw) {
    Json info = Json::object();
    info["port"] = port;
    info["revision"] = revision;
    // Only an absent reading becomes null; a raw value of 0 is a reading and is written as a
    // number.
    info["battery"] = batteryRaw ? Json(batteryVolts(*batteryRaw)) : Json();
    info["battery-raw"] = batteryRaw ? Json(*batteryRaw) : Json();
    return jsonLine(info);
}

std::string portsJson(const std::vector<std::string>& paths) {
    Json list = Json::array();
    for (const auto& path : paths) {
        Json entry = Json::object();
        entry["path"] = path;
        const std::string target = targetOf(path);
        entry["target"] = target.empty() ? Json() : Json(target);
        list.push_back(std::move(entry));
    }
    return jsonLine(list);
}

std::string saveReportJson(const SaveReport& report) {
    Json object = Json::object();
    object["saved"] = report.saved;
    object["not-confirmed"] = report.notConfirmed;
    object["not-sent"] = report.notSent;
    return jsonLine(object);
}

std::string differenceLine(const SettingDifference& difference) {
    return difference.name + " device=" +
           (difference.device ? std::to_string(*difference.device) : std::string("none")) +
           " file=" + std::to_string(difference.file);
}

std::string differencesJson(const std::vector<SettingDifference>& differences) {
    Json list = Json::array();
    for (const auto& difference : differences) {
        Json entry = Json::object();
        entry["name"] = difference.name;
        entry["device"] = difference.device ? Json(*difference.device) : Json();
        entry["file"] = difference.file;
        list.push_back(std::move(entry));
    }
    Json object = Json::object();
    object["differences"] = std::move(list);
    return jsonLine(object);
}

std::string settingsJson(const std::optional<SettingsData>& settings) {
    return jsonLine(settingsValue(settings));
}

Json settingsValue(const std::optional<SettingsData>& settings) {
    Json object = Json::object();
    for (const auto& info : settingTable()) {
        // Without settings the keys are still written, each with null, so a reader finds the same
        // names in either case.
        object[std::string(info.name)] = settings ? Json(settingValue(*settings, info.id)) : Json();
    }
    return object;
}

std::string readingJson(std::chrono::system_clock::time_point time, const std::string& sensor,
                        std::int64_t value) {
    Json object = Json::object();
    object["time"] = isoLocalTime(time);
    object["sensor"] = sensor;
    object["value"] = value;
    return jsonLine(object);
}

std::string readingCsvHeader() { return "time,sensor,value"; }

std::string readingCsvRow(std::chrono::system_clock::time_point time, const std::string& sensor,
                          std::int64_t value) {
    // The fields must stay in the order that readingCsvHeader names.
    return csvRow({isoLocalTime(time), sensor, std::to_string(value)});
}

}  // namespace vornix::cli
