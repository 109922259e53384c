/*
 * Turns the report of a search into text: a fixed first line, then one sentence per candidate in
 * the report's order, made of describeScanCandidate()'s account and the fix that fixFor() picks
 * from the outcome. An empty report gets a line of advice instead.
 */
#include "ui/ScanReportText.h"

#include <QStringList>

namespace vornix {

namespace {

// The texts carry no closing full stop, since scanReportText() adds it. The switch has no default,
// so a compiler that checks enum switches can point out an outcome without a text.
QString fixFor(const ScanCandidate& c) {
    switch (c.outcome) {
        case ScanOutcome::Connected:
            return QStringLiteral("it answered, then went away; press Open to look again");
        case ScanOutcome::Silent:
            return QStringLiteral(
                "no answer; switch the device on (a port of another device answers nothing)");
        case ScanOutcome::Busy:
            return c.holderPid
                       ? QStringLiteral("close that program, then press Open")
                       : QStringLiteral("another program holds it; close it, then press Open");
        case ScanOutcome::PermissionDenied:
            // Without a group to join, only the udev rule is left. A member whose login does not
            // have the group active yet needs just a new login; the rest are told to join the
            // group.
            if (c.group.empty())
                return QStringLiteral(
                    "install the udev rule (see Help > Guide), then plug the device in again");
            if (c.userInGroup && !c.groupActive)
                return QStringLiteral("log out and in again, then press Open");
            // The one arg() fills both places marked %1.
            return QStringLiteral(
                       "add yourself to the group %1 (sudo adduser $USER %1), then log in again; "
                       "or install the udev rule (see Help > Guide)")
                .arg(QString::fromStdString(c.group));
        case ScanOutcome::NotATerminal:
            return QStringLiteral("not a serial port; nothing to do with the device");
        case ScanOutcome::Vanished:
            return QStringLiteral("it went away while it was tried; plug the device in again");
        case ScanOutcome::OpenFailed:
            return QStringLiteral("see the log for the reason");
        case ScanOutcome::Unreachable:
            return QStringLiteral(
                "check the address, that the server runs there and that the network lets you "
                "reach it");
    }
    return {};
}

}  // namespace

QString scanReportText(const ScanReport& report) {
    QStringList lines{QStringLiteral("Could not find device. Please try again.")};
    if (report.empty())
        lines << QStringLiteral(
            "No port of a device was found: plug the device in and switch it on.");
    // Both texts go into one arg() call, which fills them in a single pass: a %1 or %2 inside a
    // port's description stays as it is.
    for (const ScanCandidate& c : report)
        lines << QStringLiteral("%1: %2.").arg(QString::fromStdString(describeScanCandidate(c)),
                                               fixFor(c));
    return lines.join(QLatin1Char('\n'));
}

}  // namespace vornix
