/*
 * Runs a list of setting writes against one connection and puts the outcome into words.
 * saveSettings returns exactly one result per write, in the same order, also for those it no
 * longer sends. updateResultText then sorts these results into three groups by outcome. The
 * connection number passed in ties the whole run to the device it was started for.
 */
#include "ui/SettingsUpdate.h"

#include <QStringList>

#include "device/DeviceManager.h"
#include "ui/DisplayFormat.h"

namespace vornix {

QString settingName(SettingId id) { return QString::fromUtf8(settingInfo(id).label); }

QString settingValueText(const SettingWrite& write) {
    if (write.id == SettingId::CycleTimeout) {
        const WaitTime wait = splitCycleTimeout(write.value);
        return QStringLiteral("%1 h %2 min").arg(wait.hours).arg(wait.minutes);
    }
    return QString::number(write.value);
}

QString savingActivity(SettingId id) { return QStringLiteral("Saving %1…").arg(settingName(id)); }

QString updateResultText(const std::vector<SaveResult>& results) {
    // Within each group the settings keep the order of the results.
    QStringList saved, notConfirmed, notSent;
    for (const SaveResult& r : results) {
        switch (r.outcome) {
            case SaveOutcome::Saved:
                saved << settingName(r.write.id);
                break;
            case SaveOutcome::NotConfirmed:
                notConfirmed << QStringLiteral("%1 (sent %2)")
                                    .arg(settingName(r.write.id), settingValueText(r.write));
                break;
            case SaveOutcome::NotSent:
                notSent << settingName(r.write.id);
                break;
        }
    }
    QStringList parts;
    if (!saved.isEmpty())
        parts << QStringLiteral("Saved: %1").arg(saved.join(QStringLiteral(", ")));
    if (!notConfirmed.isEmpty())
        parts << QStringLiteral("Not confirmed by the device: %1")
                     .arg(notConfirmed.join(QStringLiteral(", ")));
    if (!notSent.isEmpty())
        parts << QStringLiteral("Not sent, the device was lost: %1")
                     .arg(notSent.join(QStringLiteral(", ")));
    // A group without entries adds no part, so an empty list of results gives an empty text.
    return parts.join(QStringLiteral(". "));
}

namespace {

bool stillHeld(const DeviceManager& device, std::uint64_t connection) {
    // Being connected is not enough: after a reconnection the number tells that this is no longer
    // the connection the run began on.
    return device.isConnected() && device.getConnectionNumber() == connection;
}

}  // namespace

std::vector<SaveResult> saveSettings(DeviceManager& device, const std::vector<SettingWrite>& writes,
                                     std::uint64_t connection,
                                     const DeviceWorker::Progress& progress) {
    std::vector<SaveResult> results;
    // If the connection is already gone, each write becomes NotSent and no progress is reported.
    bool lost = !stillHeld(device, connection);
    for (const SettingWrite& write : writes) {
        // Once set, lost stays set. With three writes, where the second is not confirmed and the
        // battery read fails, the results are Saved, NotConfirmed, NotSent.
        if (lost) {
            results.push_back({write, SaveOutcome::NotSent});
            continue;
        }
        progress(savingActivity(write.id));
        const bool saved = device.saveSetting(write.id, write.value, connection);
        results.push_back({write, saved ? SaveOutcome::Saved : SaveOutcome::NotConfirmed});
        // Not confirmed: is the device still there? A pulled cable fails the writes at once while
        // the scan loop has not noticed yet, so ask (one battery read) before sending the rest,
        // which would go nowhere, or to another device found meanwhile.
        const bool more = &write != &writes.back();
        // The check is skipped after the last write, as nothing is left to hold back. That write
        // is recognised by its address, so equal entries in the list do not confuse it. The
        // battery is read only if the connection number still matches.
        if (!saved && more && (!stillHeld(device, connection) || !device.readVBatt(connection)))
            lost = true;
    }
    return results;
}

}  // namespace vornix
