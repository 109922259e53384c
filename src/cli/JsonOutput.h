// The machine-readable output of vornix-conf: one JSON value per line (--json) and watch's CSV,
// with times as local ISO-8601 with milliseconds. Text from the device or from port names is
// escaped by the JSON writer; bytes that are not UTF-8 become U+FFFD. Pure functions.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/SettingsData.h"

namespace vornix::cli {

// {"port": PATH, "revision": TEXT, "battery": VOLTS|null, "battery-raw": N|null}
std::string infoJson(const std::string& port, const std::string& revision,
                     std::optional<std::uint16_t> batteryRaw);
// The battery in volts, rounded to 0.01 V (the device counts 1/111 V).
double batteryVolts(std::uint16_t raw);

// [{"path": PATH, "target": NODE|null}, ...]: the node a link leads to (null when dangling).
std::string portsJson(const std::vector<std::string>& paths);

// {"saved": [NAME...], "not-confirmed": [...], "not-sent": [...]}
struct SaveReport {
    std::vector<std::string> saved;
    std::vector<std::string> notConfirmed;
    std::vector<std::string> notSent;
};
std::string saveReportJson(const SaveReport& report);

// One setting that is not the same on the device and in the file.
struct SettingDifference {
    std::string name;
    std::optional<std::uint16_t> device;  // absent: the device gave no value for it
    std::uint16_t file;
};
// "NAME device=X file=Y" (X is "none" when the device gave no value).
std::string differenceLine(const SettingDifference& difference);
// {"differences": [{"name", "device", "file"}, ...]}
std::string differencesJson(const std::vector<SettingDifference>& differences);

// The six settings as an object in their fixed order; every value null when absent.
std::string settingsJson(const std::optional<SettingsData>& settings);

// watch: one line per reading in the chosen format, and the CSV header.
std::string readingJson(std::chrono::system_clock::time_point time, const std::string& sensor,
                        std::int64_t value);
std::string readingCsvHeader();
std::string readingCsvRow(std::chrono::system_clock::time_point time, const std::string& sensor,
                          std::int64_t value);

}  // namespace vornix::cli
