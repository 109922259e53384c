// Help > Connection check…: the connection check of the core (the same report as
// `vornix-conf doctor` prints) in a read-only, selectable text view with Copy and Close. The
// check runs on a worker of its own, so the window keeps answering while udevadm takes its
// time; "Checking the connection…" shows meanwhile. Main thread; owned by the main window.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

#include "link/ConnectionCheck.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vornix {

class DeviceWorker;

class ConnectionCheckDialog : public QDialog {
    Q_OBJECT
public:
    // Produces the report; runs on the worker thread.
    using Check = std::function<ConnectionReport()>;
    // The machine and the ports the window's search tries.
    static ConnectionReport checkThisMachine();

    explicit ConnectionCheckDialog(QWidget* window, Check check = checkThisMachine);
    ~ConnectionCheckDialog() override;
    ConnectionCheckDialog(const ConnectionCheckDialog&) = delete;
    ConnectionCheckDialog& operator=(const ConnectionCheckDialog&) = delete;

    // Runs the check (again); nothing happens while one is under way.
    void start();
    bool isChecking() const;
    // The report as shown (empty while checking): one line per line of `doctor`.
    QString reportText() const;
    QLabel* summaryLabel() const { return m_summary; }
    QPlainTextEdit* reportView() const { return m_report; }
    QPushButton* copyButton() const { return m_copy; }

private:
    void showReport(const ConnectionReport& report);

    Check m_check;
    QLabel* m_summary;         // owned by this dialog
    QPlainTextEdit* m_report;  // owned by this dialog
    QPushButton* m_copy;       // owned by this dialog's button box
    std::unique_ptr<DeviceWorker> m_worker;
};

}  // namespace vornix
