// The connection panel: the status, the connect button (Open, Save & Exit or Stop, as the state
// has it) with its search animation, the device's revision and battery, and the welcome sheet
// with its own Open. It shows what the controller's state says; its buttons only ask the
// controller (welcomeOpenPressed, connectPressed). The widgets are the view's, from its
// interface file; the sheet belongs to the main window. Main thread only.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>

class QDialog;
class QProgressBar;
class QWidget;

namespace Ui {
class MasterView;
class WelcomePopupPanel;
}  // namespace Ui

namespace vornix {

class ConnectionPanel : public QObject {
    Q_OBJECT
public:
    // The status while the window waits for a lost device to come back.
    static constexpr const char* DEVICE_LOST_TEXT = "Device lost — waiting for it to come back…";

    explicit ConnectionPanel(Ui::MasterView& ui, QObject* parent = nullptr);
    ~ConnectionPanel() override;
    ConnectionPanel(const ConnectionPanel&) = delete;
    ConnectionPanel& operator=(const ConnectionPanel&) = delete;

    // The welcome sheet over `window` (made on the first call), ready for Open.
    void openWelcomeSheet(QWidget& window);
    QDialog* welcomeSheet() const;
    bool hasWelcomeSheet() const { return m_welcomeUi != nullptr; }
    // Clicks the sheet's Open when the sheet is there and Open is on.
    void pressWelcomeOpen();
    // The sheet's Open has begun a search.
    void showSearchBegun();

    // The displays of the states (the state table in WindowState.h). `sheetText`: what the
    // welcome sheet says after a search that found nothing (empty: nothing).
    void showIdle(const QString& sheetText);
    void showSearching();
    void showConnected();
    void showAwaitingReturn();
    void showClosing();
    void setConnectEnabled(bool on);

    void showRevision(const QString& revision);
    void showBattery(std::int32_t raw);
    // With no device connected the values last received stay, greyed, with the time they
    // were read; never read: "-".
    void showValuesAsLastRead();
    // The revision of the device identified last ("" before one).
    QString revision() const { return m_revision; }
    // Kept in sight for this connection: the revision of the device that was lost beside the
    // one now identified (perhaps another unit was plugged in).
    void showRevisionChange(const QString& before, const QString& change);

Q_SIGNALS:
    void welcomeOpenPressed();
    void connectPressed();

private:
    void clearRevisionChange();
    static void startAnimation(QProgressBar& progress);
    static void stopAnimation(QProgressBar& progress);

    Ui::MasterView& m_ui;
    std::unique_ptr<Ui::WelcomePopupPanel> m_welcomeUi;
    QPointer<QDialog> m_welcomeSheet;  // owned by the main window
    QString m_revision;                // the revision of the device identified last
    QDateTime m_revisionReadAt;        // when the revision shown was received
    QDateTime m_batteryReadAt;         // when the battery shown was received
};

}  // namespace vornix
