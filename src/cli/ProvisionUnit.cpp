/*
 * Takes one connected unit through read, save, read back, optional motor test and Save & Exit,
 * gathering what was seen in a UnitOutcome that the line and record builders then turn into text.
 * The presence of a failure is the only verdict: both builders derive PASS or FAIL from it, so
 * they agree. The settings exchanges and the final command carry the connection number taken at
 * the start. The order of steps matters, because Save & Exit may go out only after everything
 * before it held.
 */
#include "cli/ProvisionUnit.h"

#include "cli/JsonOutput.h"
#include "cli/JsonText.h"
#include "cli/MotorTestRun.h"
#include "cli/Output.h"
#include "cli/Session.h"
#include "device/MotorLimitsJson.h"
#include "device/SettingTable.h"
#include "link/SerialManager.h"
#include "link/UsbIdentity.h"
#include "records/RecordTime.h"
#include "support/IsoTime.h"

namespace vornix::cli {

namespace {

std::string assignment(const SettingInfo& info, std::uint16_t value) {
    return std::string(info.name) + "=" + std::to_string(value);
}

// The first setting whose value after the saves is not the profile's.
std::optional<std::string> firstMismatch(const SettingsData& after, const SettingsData& profile) {
    // Stops at the first difference in table order, so one mismatch is reported even when several
    // exist. With 5 read where the profile has 7, the text ends in "=5, the profile has 7".
    for (const auto& info : settingTable()) {
        const auto is = settingValue(after, info.id);
        const auto wanted = settingValue(profile, info.id);
        if (is != wanted) {
            return "read back " + assignment(info, is) + ", the profile has " +
                   std::to_string(wanted);
        }
    }
    return std::nullopt;
}

const char* const LOST = "device lost";

// As motor-test's default: the device's test takes some seconds.
constexpr std::chrono::seconds MOTOR_TEST_TIMEOUT{60};

}  // namespace

UnitOutcome provisionUnit(Session& session, const Profile& target) {
    const SettingsData& profile = target.settings;
    UnitOutcome outcome;
    outcome.port = session.port();
    outcome.usb = usbIdentityOf(outcome.port);
    outcome.revision = session.revisionBytes();  // escaped in the line, kept apart in JSON
    DeviceManager& device = session.device();
    // Every step is bound to the connection the unit was found on: after a loss nothing goes
    // to whatever the scan finds next.
    const std::uint64_t connection = device.getConnectionNumber();
    // Two signs count as a loss: the link has ended, or the connection number has moved on. With 3
    // at the start and 4 now, the unit is lost even if a device answers again.
    const auto lost = [&] {
        return session.linkEnded() || device.getConnectionNumber() != connection;
    };
    // Keeps the first reason, and puts the loss in its place when the connection is already gone.
    // It returns a copy of the outcome; callers that ignore the copy only note the failure and
    // carry on.
    const auto failWith = [&](std::string reason) {
        if (!outcome.failure) outcome.failure = lost() ? LOST : std::move(reason);
        return outcome;
    };

    outcome.batteryRaw = session.battery();  // the connect's own read; absent: unknown
    // A request never written is never reported as sent: its failure is the device lost.
    ExchangeOutcome exchange = ExchangeOutcome::NotSent;
    outcome.before = device.readSettings(connection, &exchange);
    if (!outcome.before) {
        return failWith(
            exchange == ExchangeOutcome::NotSent ? LOST : "the settings read was not answered");
    }

    for (const auto& info : settingTable()) {
        const auto wanted = settingValue(profile, info.id);
        // A setting that already has the profile's value is not written, so a unit that matches in
        // full gets two reads and no saves.
        if (settingValue(*outcome.before, info.id) == wanted) continue;
        // Every differing setting is tried, so the read after shows as much as can be had.
        if (!device.saveSetting(info.id, wanted, connection, &exchange)) {
            failWith(assignment(info, wanted) +
                     (exchange == ExchangeOutcome::NotSent ? " not sent" : " not confirmed"));
        }
        // A failed save alone does not end the loop, but a loss does, as the remaining saves are
        // bound to the old connection.
        if (lost()) return failWith(LOST);
    }
    outcome.after = device.readSettings(connection, &exchange);
    if (!outcome.after) {
        return failWith(exchange == ExchangeOutcome::NotSent
                            ? LOST
                            : "the settings read after the saves was not answered");
    }
    // Changes nothing when a save already failed, since the earlier reason stands: an unconfirmed
    // save fails the unit even if the values read back match.
    if (const auto mismatch = firstMismatch(*outcome.after, profile)) failWith(*mismatch);
    if (outcome.failure) return outcome;

    if (target.motorTest) {
        const auto run =
            runMotorTest(session, MOTOR_TEST_TIMEOUT, nullptr, [](bool, std::uint16_t) {});
        // Stored before the end is judged, so a test that timed out or broke a limit still hands
        // its samples to the record.
        outcome.motorTest = run.samples;
        switch (run.end) {
            case MotorTestEnd::Done:
                break;
            case MotorTestEnd::TimedOut:
                return failWith("the motor test did not end within the time-out");
            case MotorTestEnd::NotStarted:
                return failWith("the motor test request could not be written");
            case MotorTestEnd::Lost:
            case MotorTestEnd::Signal:
            case MotorTestEnd::OutputClosed:
                return failWith(LOST);
        }
        if (const auto broken = judgeMotorTest(run.samples, *target.motorTest)) {
            return failWith("motor test: " + *broken);
        }
    }

    // The device does not answer this command, so PASS rests on its having been written.
    if (!device.saveAndExit(connection)) return failWith("Save & Exit was not written");
    return outcome;
}

// The failure is always set and the revision, battery and settings stay empty, so such a unit
// cannot be reported as PASS.
UnitOutcome unreachableUnit(const std::string& port, std::string reason) {
    UnitOutcome outcome;
    outcome.port = port;
    outcome.usb = usbIdentityOf(port);
    outcome.failure = std::move(reason);
    return outcome;
}

// Unit 3 lost on /dev/ttyUSB0 gives "unit 3: FAIL /dev/ttyUSB0 device lost".
std::string unitLine(std::uint64_t unit, const UnitOutcome& outcome) {
    const std::string head = "unit " + std::to_string(unit) + ": ";
    if (outcome.failure)
        return head + "FAIL " + printable(outcome.port) + " " + printable(*outcome.failure);
    return head + "PASS " + printable(outcome.port) + " revision " + printable(outcome.revision);
}

UnitRecord unitRecord(std::uint64_t unit, const UnitOutcome& outcome, const std::string& station) {
    // Read once, so that the local time text and the epoch milliseconds name the same instant.
    const auto now = std::chrono::system_clock::now();
    UnitRecord record;
    record.unit = unit;
    record.time = isoLocalTime(now);
    record.epochMs = epochMilliseconds(now);
    record.station = station;
    record.port = outcome.port;
    record.usb = outcome.usb;
    record.revision = outcome.revision;
    record.batteryRaw = outcome.batteryRaw;
    record.before = jsonLine(settingsValue(outcome.before));
    record.after = jsonLine(settingsValue(outcome.after));
    record.passed = !outcome.failure;
    record.reason = outcome.failure;
    if (outcome.motorTest) record.motorTest = jsonLine(motorSamplesJson(*outcome.motorTest));
    return record;
}

}  // namespace vornix::cli
