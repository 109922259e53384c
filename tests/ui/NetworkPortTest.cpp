// The window and a device on the network: Connection > Connect to a network device… checks the
// address as it is typed, connects to the stand-in's listener as Open does and remembers the
// address; after a loss the window waits for that same address and is connected again once the
// server is back.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

#include "common/NetworkStandIn.h"
#include "common/WindowHarness.h"
#include "ui/DeviceReturnWaiter.h"
#include "ui/NetworkPortDialog.h"

namespace vornix::test {
namespace {

// Opens the dialog from the menu, as the user does; nullptr when it did not open.
NetworkPortDialog* openDialog(WindowHarness& h) {
    // The action is disabled while a device is connected, so a caller gets nullptr at once instead
    // of triggering it and waiting for a dialog.
    auto* action = h.find<QAction>("networkConnectAction");
    if (action == nullptr || !action->isEnabled()) return nullptr;
    action->trigger();
    // Looked up afresh on each poll and captured by reference, so the pointer found by the last
    // poll is the one returned; being found is not enough, the dialog must also be visible.
    NetworkPortDialog* dialog = nullptr;
    h.pumpUntil([&] {
        dialog = h.window().findChild<NetworkPortDialog*>();
        return dialog != nullptr && dialog->isVisible();
    });
    return dialog;
}

// Replaces whatever the box holds by sending key events to its line edit, so the dialog's check
// runs as it would for a user. Without the select-all and Backspace, a second address would be
// added to the first.
void typeAddress(NetworkPortDialog& dialog, const QString& address) {
    auto* box = dialog.findChild<QComboBox*>(QStringLiteral("networkAddressBox"));
    box->lineEdit()->selectAll();
    QTest::keyClick(box->lineEdit(), Qt::Key_Backspace);
    QTest::keyClicks(box->lineEdit(), address);
}

// The label alone is not enough: the manager must exist and agree, and no device job may be
// running, so that fields are compared only once the work begun at connect is over. The null test
// comes before the manager is used.
bool connectedAndIdle(WindowHarness& h) {
    const auto mngr = h.controller().deviceManager();
    return h.text("statusLabel") == "Connected" && mngr &&
           mngr->getConnectionState() == Connected && !h.controller().isDeviceJobRunning();
}

TEST(NetworkPort, TheDialogChecksTheAddressAndTheWindowConnectsToIt) {
    WindowHarness h(WindowHarness::noDevice());
    NetworkStandIn standIn(NetworkProtocol::Telnet);
    // The third value, 6, is the clockwise rotation expected in the field after connecting.
    standIn.sim().setSettings({250, 40, 6, 2, 80, 90});
    NetworkPortDialog* dialog = openDialog(h);
    ASSERT_NE(dialog, nullptr);
    auto* connectButton = dialog->findChild<QPushButton*>(QStringLiteral("networkConnectButton"));
    auto* problem = dialog->findChild<QLabel*>(QStringLiteral("networkAddressProblem"));
    // Each address is paired with a fragment its message must contain: the first has no port, the
    // second has port 0, just below the allowed range, and the third is a device path without a
    // scheme.
    const std::pair<QString, const char*> malformed[] = {
        {QStringLiteral("tcp://rig-7"), "no port"},
        {QStringLiteral("rfc2217://rig-7:0"), "not 1 to 65535"},
        {QStringLiteral("/dev/ttyUSB0"), "tcp://HOST:PORT"},
    };
    for (const auto& [address, why] : malformed) {
        typeAddress(*dialog, address);
        EXPECT_FALSE(connectButton->isEnabled()) << address.toStdString();
        EXPECT_TRUE(problem->text().contains(QString::fromLatin1(why)))
            << problem->text().toStdString();
    }
    // Typed into the same dialog after three refusals, so the button must come back on and the
    // last message must go.
    const QString address = QString::fromStdString(standIn.address());
    typeAddress(*dialog, address);
    ASSERT_TRUE(connectButton->isEnabled());
    EXPECT_TRUE(problem->text().isEmpty());
    QTest::mouseClick(connectButton, Qt::LeftButton);

    ASSERT_TRUE(h.pumpUntil([&] { return connectedAndIdle(h); }, 20s))
        << h.text("statusLabel").toStdString();
    EXPECT_EQ(h.text("clockWiseBasicTextField"), "6") << "the settings read over the network";
    EXPECT_EQ(h.controller().networkPort(), address);
    EXPECT_FALSE(h.find<QAction>("networkConnectAction")->isEnabled()) << "while connected";
    // On an empty list value(0) gives an empty string, so a forgotten address fails the comparison
    // instead of reading out of range.
    EXPECT_EQ(NetworkPortDialog::recentAddresses().value(0), address);
    EXPECT_TRUE(QFile::exists(
        QString::fromStdString((h.configHome() / "VornixConfTool" / "window.conf").string())));
}

TEST(NetworkPort, AfterALossTheWindowWaitsForTheServerAndConnectsAgain) {
    WindowHarness h(WindowHarness::noDevice());
    NetworkStandIn standIn(NetworkProtocol::RawTcp);
    // An older entry, never connected to here, shows that the new address goes in front and the
    // old one is kept.
    NetworkPortDialog::rememberAddress(QStringLiteral("tcp://127.0.0.1:1"));
    // Connects without the dialog; the address must be remembered on this path too.
    ASSERT_TRUE(h.controller().connectToNetworkPort(QString::fromStdString(standIn.address())));
    ASSERT_TRUE(h.pumpUntil([&] { return connectedAndIdle(h); }, 20s));
    EXPECT_EQ(NetworkPortDialog::recentAddresses(),
              (QStringList{QString::fromStdString(standIn.address()),
                           QStringLiteral("tcp://127.0.0.1:1")}));

    standIn.listener().setServing(false);
    ASSERT_TRUE(h.pumpUntil(
        [&] {
            return h.text("statusLabel") ==
                   QString::fromUtf8(MasterViewController::DEVICE_LOST_TEXT);
        },
        20s))
        << h.text("statusLabel").toStdString();
    // Changed while the server is away, so the 8 expected below shows that the settings were read
    // again after the return.
    standIn.sim().setSettings({250, 40, 8, 2, 80, 90});
    standIn.listener().setServing(true);
    ASSERT_TRUE(h.pumpUntil([&] { return connectedAndIdle(h); }, 40s))
        << h.text("statusLabel").toStdString() << " / " << h.statusLine().toStdString();
    EXPECT_EQ(h.text("clockWiseBasicTextField"), "8");
    EXPECT_TRUE(h.statusLine().startsWith(QStringLiteral("Device back.")))
        << h.statusLine().toStdString();
}

}  // namespace
}  // namespace vornix::test
