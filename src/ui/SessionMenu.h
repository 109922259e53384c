// The window's session files: Device > Record session… and Stop recording write every byte of
// the window's ports to a session file, as vornix-conf --record-session does (the same recorder
// of the core, set in the serial driver); File > Open session… shows a session's transcript in
// the device log pane. A recording that can no longer be written is said in a message and
// stopped; the window goes on. Main thread only; held by AppDelegate.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "support/Result.h"

class QAction;
class QLabel;
class QMainWindow;

namespace vornix {

class SessionRecorder;

class SessionMenu : public QObject {
    Q_OBJECT
public:
    explicit SessionMenu(QMainWindow& window);
    ~SessionMenu() override;  // a recording under way is finished
    SessionMenu(const SessionMenu&) = delete;
    SessionMenu& operator=(const SessionMenu&) = delete;

    // The operations without their file dialogs; on failure the message shown.
    Result<void> startRecording(const QString& path);
    Result<void> stopRecording();
    Result<void> openSession(const QString& path);
    bool isRecording() const { return m_recorder != nullptr; }

private:
    void onRecordChosen();
    void onStopChosen();
    void onOpenChosen();
    void onRecordingFailed(const QString& why);
    void updateActions();

    QPointer<QMainWindow> m_window;
    QPointer<QAction> m_recordAction;  // owned by the menus
    QPointer<QAction> m_stopAction;
    QPointer<QLabel> m_recordingLabel;  // owned by the status bar
    std::shared_ptr<SessionRecorder> m_recorder;
    QString m_path;
};

}  // namespace vornix
