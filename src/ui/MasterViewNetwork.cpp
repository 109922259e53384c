// The window's Connection menu: a device served over the network. "Connect to a network
// device…" asks for the address (NetworkPortDialog) and connects to it as Open does; the window
// then keeps to that address (Open, and the wait after a loss, try it again) until "Use the
// local ports". Main thread only.
#include <QAction>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "device/DeviceManager.h"
#include "link/NetworkAddress.h"
#include "ui/DeviceReturnWaiter.h"
#include "ui/MasterViewController.h"
#include "ui/NetworkPortDialog.h"

namespace vornix {

namespace {

const char* const NETWORK_ACTION = "networkConnectAction";
const char* const LOCAL_ACTION = "localPortsAction";

}  // namespace

void MasterViewController::addConnectionMenu(QMainWindow& window) {
    // No Alt+letter of its own: every letter of its name has a control of the view already; the
    // network action has a shortcut instead.
    auto* menu = new QMenu(QStringLiteral("Connection"), window.menuBar());  // owned by the bar
    menu->setObjectName(QStringLiteral("connectionMenu"));
    QAction* network = menu->addAction(QStringLiteral("Connect to a &network device…"));
    network->setObjectName(QString::fromLatin1(NETWORK_ACTION));
    network->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+N")));
    network->setShortcutContext(Qt::ApplicationShortcut);
    network->setToolTip(QStringLiteral(
        "Reach a device through a serial-to-network server: tcp:// or rfc2217:// address"));
    QAction* local = menu->addAction(QStringLiteral("Use the &local ports"));
    local->setObjectName(QString::fromLatin1(LOCAL_ACTION));
    local->setToolTip(QStringLiteral("Open looks for the device on this machine's ports again"));
    connect(network, &QAction::triggered, this, &MasterViewController::showNetworkPortDialog);
    connect(local, &QAction::triggered, this, &MasterViewController::useLocalPorts);
    // Before Help, as menus go.
    QMenu* help = window.findChild<QMenu*>(QStringLiteral("helpMenu"));
    window.menuBar()->insertMenu(help ? help->menuAction() : nullptr, menu);
    updateConnectionMenu();
}

void MasterViewController::showNetworkPortDialog() {
    if (m_window == nullptr) return;
    auto* dialog = new NetworkPortDialog(m_window);  // owned by the main window until it closes
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this,
            [this, dialog] { connectToNetworkPort(dialog->address()); });
    dialog->open();
}

bool MasterViewController::connectToNetworkPort(const QString& address) {
    const std::string text = address.trimmed().toStdString();
    std::string problem;
    if (!isNetworkAddress(text) || !parseNetworkAddress(text, problem)) return false;
    if (m_shared->currentManager() || m_state == WindowState::AwaitingReturn) return false;
    m_networkPort = text;
    m_returnWaiter->setCandidates(std::vector<std::string>{text});
    NetworkPortDialog::rememberAddress(QString::fromStdString(text));
    showStatusLine(QStringLiteral("Connecting to %1").arg(QString::fromStdString(text)));
    if (m_connectionPanel->hasWelcomeSheet()) {
        onWelcomeOpenButtonPressed();
    } else {
        createDeviceManager();
        transition(WindowEvent::SearchBegun);
    }
    updateConnectionMenu();
    return true;
}

void MasterViewController::useLocalPorts() {
    if (m_shared->currentManager() || m_state == WindowState::AwaitingReturn) return;
    m_networkPort.reset();
    m_returnWaiter->setCandidates(std::nullopt);
    showStatusLine(QStringLiteral("Open looks for the device on this machine's ports"));
    updateConnectionMenu();
}

QString MasterViewController::networkPort() const {
    return m_networkPort ? QString::fromStdString(*m_networkPort) : QString();
}

void MasterViewController::updateConnectionMenu() {
    if (m_window == nullptr) return;
    const bool idle = !m_shared->currentManager() && m_state != WindowState::AwaitingReturn;
    if (auto* network = m_window->findChild<QAction*>(QString::fromLatin1(NETWORK_ACTION)))
        network->setEnabled(idle);
    if (auto* local = m_window->findChild<QAction*>(QString::fromLatin1(LOCAL_ACTION)))
        local->setEnabled(idle && m_networkPort.has_value());
}

}  // namespace vornix
