/*
 * Asks for a network address and lets the user accept it only while it parses. Each edit of the
 * box runs check(), which sets the problem line and the Connect button together. The dialog opens
 * no connection itself: its caller reads address(). The recent list lives in the settings file, is
 * read once when the dialog is built, and changes only through rememberAddress.
 */
#include "ui/NetworkPortDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include "link/NetworkAddress.h"

namespace vornix {

namespace {

const char* const RECENT_KEY = "network/recentAddresses";

// Returned as a fresh temporary: QSettings cannot be copied, so this relies on C++17 building it
// directly in the caller.
QSettings windowSettings() {
    return QSettings(QStringLiteral("VornixConfTool"), QStringLiteral("window"));
}

}  // namespace

NetworkPortDialog::NetworkPortDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("networkPortDialog"));
    setWindowTitle(QStringLiteral("Connect to a network device"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        QStringLiteral("The address of the device's serial-to-network server: tcp://HOST:PORT "
                       "for raw bytes, rfc2217://HOST:PORT for Telnet with the COM port option. "
                       "Neither is encrypted: across a network, reach it through an SSH tunnel."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto* form = new QFormLayout;
    m_address = new QComboBox(this);
    m_address->setObjectName(QStringLiteral("networkAddressBox"));
    m_address->setEditable(true);
    // Pressing Enter must not add typed text to the list, which holds remembered addresses only.
    m_address->setInsertPolicy(QComboBox::NoInsert);
    // Filling the empty box selects its first item, so the newest address is already in the field.
    m_address->addItems(recentAddresses());
    m_address->lineEdit()->setPlaceholderText(QStringLiteral("rfc2217://rig-7:4002"));
    m_address->setMinimumContentsLength(32);
    m_address->setAccessibleName(QStringLiteral("Network address"));
    auto* label = new QLabel(QStringLiteral("&Address:"), this);
    label->setBuddy(m_address);
    form->addRow(label, m_address);
    layout->addLayout(form);

    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("networkAddressProblem"));
    m_problem->setTextFormat(Qt::PlainText);  // it quotes what was typed
    m_problem->setWordWrap(true);
    layout->addWidget(m_problem);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    m_connect = buttons->addButton(QStringLiteral("&Connect"), QDialogButtonBox::AcceptRole);
    m_connect->setObjectName(QStringLiteral("networkConnectButton"));
    m_connect->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_address, &QComboBox::editTextChanged, this, &NetworkPortDialog::check);
    // The box was filled before the signal was connected, so the first check has to be made by
    // hand.
    check();
    // Wide enough for an address and the wrapped lines above it to show whole.
    setMinimumWidth(480);
    layout->setSizeConstraint(QLayout::SetMinimumSize);
}

QString NetworkPortDialog::address() const { return m_address->currentText().trimmed(); }

// An empty field turns Connect off without a complaint. Text that isNetworkAddress refuses never
// reaches the parser, so problem is still empty and gets the general hint; for text that passes
// it, the line shows the parser's own reason.
void NetworkPortDialog::check() {
    const QString text = address();
    std::string problem;
    const bool good = !text.isEmpty() && isNetworkAddress(text.toStdString()) &&
                      parseNetworkAddress(text.toStdString(), problem).has_value();
    if (!text.isEmpty() && !isNetworkAddress(text.toStdString()))
        problem = "write tcp://HOST:PORT or rfc2217://HOST:PORT";
    m_problem->setText(good || text.isEmpty() ? QString() : QString::fromStdString(problem));
    m_problem->setVisible(!m_problem->text().isEmpty());
    m_connect->setEnabled(good);
}

QStringList NetworkPortDialog::recentAddresses() {
    return windowSettings().value(QString::fromLatin1(RECENT_KEY)).toStringList();
}

// Removing the address first keeps it from appearing twice: A, B, C becomes C, A, B when C is used
// again. A new address on a full list makes nine, and the oldest drops off. The comparison is
// exact, so another spelling counts as another address.
void NetworkPortDialog::rememberAddress(const QString& address) {
    QStringList recent = recentAddresses();
    recent.removeAll(address);
    recent.prepend(address);
    while (recent.size() > RECENT_LIMIT) recent.removeLast();
    QSettings settings = windowSettings();
    settings.setValue(QString::fromLatin1(RECENT_KEY), recent);
}

}  // namespace vornix
