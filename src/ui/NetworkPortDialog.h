// Connection > Connect to a network device…: the address of a device served over the network
// (tcp://HOST:PORT for raw bytes, rfc2217://HOST:PORT for Telnet with the COM port option),
// typed or chosen among the last ones used, and checked as it is typed: Connect is on only for
// a well-formed address, and the line under the field says what is wrong. Main thread only;
// owned by the main window.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QPushButton;

namespace vornix {

class NetworkPortDialog : public QDialog {
    Q_OBJECT
public:
    // How many of the last addresses are kept.
    static constexpr int RECENT_LIMIT = 8;

    explicit NetworkPortDialog(QWidget* parent);

    // The address as typed, without spaces around it.
    QString address() const;

    // The addresses connected to last, newest first (in the window's settings file under the
    // configuration folder: $XDG_CONFIG_HOME/VornixConfTool/window.conf).
    static QStringList recentAddresses();
    // Puts the address first among the recent ones.
    static void rememberAddress(const QString& address);

private:
    void check();

    QComboBox* m_address;  // owned by the dialog
    QLabel* m_problem;
    QPushButton* m_connect;
};

}  // namespace vornix
