// One Update of device settings as the window runs it: the settings to write, the saves in
// order on the worker thread (stopping at the first loss of the connection), and the result
// line that names what was saved, what the device did not confirm and what was not sent.
// The saves run on the worker thread; the texts are pure functions used on the main thread.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "device/SettingTable.h"
#include "ui/DeviceWorker.h"

namespace vornix {

class DeviceManager;

struct SettingWrite {
    SettingId id;
    std::uint16_t value;
    bool operator==(const SettingWrite&) const = default;
};

enum class SaveOutcome {
    Saved,         // the device echoed the value sent
    NotConfirmed,  // sent, but no echo of that value came back
    NotSent,       // the connection was lost before it could go out
};

struct SaveResult {
    SettingWrite write;
    SaveOutcome outcome;
    bool operator==(const SaveResult&) const = default;
};

// "clockwise rotation", "wait time", "motor speed", ...
QString settingName(SettingId id);
// The value as the user typed it: "150", "2 h 15 min" for the wait time.
QString settingValueText(const SettingWrite& write);
// "Saving motor speed…"
QString savingActivity(SettingId id);

// "Saved: clockwise rotation, wait time. Not confirmed by the device: motor speed (sent 150).
// Not sent, the device was lost: IR detection threshold." (the parts that apply, in this order).
QString updateResultText(const std::vector<SaveResult>& results);

// Worker thread: saves each setting in order on `connection` (a number from the device's
// getConnectionNumber), reporting "Saving …" before each. After a save that was not confirmed,
// one battery read tells whether the device is still there; from the first loss of the
// connection on nothing more is sent: the save under way then is not confirmed, the rest not sent.
std::vector<SaveResult> saveSettings(DeviceManager& device, const std::vector<SettingWrite>& writes,
                                     std::uint64_t connection,
                                     const DeviceWorker::Progress& progress);

}  // namespace vornix
