// One unit of provision: what was read before, the saves of the settings that differ from the
// profile (each verified by its echo), the read after, and Save & Exit; PASS only when all of
// that held. And how a unit is reported: its stdout line and its record line.
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "device/MotorLimits.h"
#include "device/SettingsData.h"
#include "records/UnitRecord.h"

namespace vornix::cli {

class Session;

struct UnitOutcome {
    std::string port;
    std::optional<UsbIdentity> usb;  // the port's, when it is a USB device
    std::string revision;            // empty when the unit was never identified
    std::optional<std::uint16_t> batteryRaw;
    std::optional<SettingsData> before;
    std::optional<SettingsData> after;
    std::optional<MotorTestSamples> motorTest;  // the samples, when a motor test ran
    std::optional<std::string> failure;         // the first reason; absent: PASS
};

// What provision puts on each unit: the six settings, and the limits of the end-of-line motor
// test when the profile carries one.
struct Profile {
    SettingsData settings;
    std::optional<MotorLimits> motorTest;
};

// Runs the unit on a connected session. Save & Exit is sent only when every save was confirmed,
// the read after matches the profile and the motor test (when the profile has one) kept its
// limits: a unit that fails stays in configuration mode, with nothing stored, and can be tried
// again.
UnitOutcome provisionUnit(Session& session, const Profile& profile);
// A unit whose port gave no device.
UnitOutcome unreachableUnit(const std::string& port, std::string reason);

// "unit N: PASS PORT revision REV" or "unit N: FAIL PORT REASON".
std::string unitLine(std::uint64_t unit, const UnitOutcome& outcome);
// The unit's record, stamped now, from `station`.
UnitRecord unitRecord(std::uint64_t unit, const UnitOutcome& outcome, const std::string& station);

}  // namespace vornix::cli
