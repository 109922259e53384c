/*
 * Adds the session commands to the window's menus and runs them: a recorder is started, handed to
 * the serial driver and stopped here, and a saved session is read and shown in the log pane. The
 * menu handlers ask for a path and show failures, while startRecording(), stopRecording() and
 * openSession() do the work and return a Result. A non-null m_recorder is the one sign that a
 * recording is under way, and updateActions() must follow each change of it so that the actions
 * and the status label agree.
 */
#include "ui/SessionMenu.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaObject>
#include <QStatusBar>

#include "link/SessionFile.h"
#include "link/SessionRecorder.h"
#include "link/SessionTranscript.h"
#include "link/serial.h"
#include "ui/DeviceLogPane.h"

namespace vornix {

namespace {

const char* const kSessionFilter = "Session files (*.jsonl);;All files (*)";

// Encodes the path as Qt does for file names, for the core's functions that take a std::string.
std::string localPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

// The window's file, view and help menus must exist before this runs, as they are looked up once,
// by object name. Without a file menu there is no Open action; the rest is still added.
SessionMenu::SessionMenu(QMainWindow& window) : m_window(&window) {
    QMenuBar* bar = window.menuBar();
    // No letter of its own: every letter of "Device" already opens a control of the main view
    // (Alt alone, or F10, reaches it and the arrows go on from there).
    auto* device = new QMenu(QStringLiteral("Device"), bar);  // owned by the menu bar
    device->setObjectName(QStringLiteral("deviceMenu"));
    // File, Device, View, Help.
    QMenu* after = window.findChild<QMenu*>(QStringLiteral("viewMenu"));
    if (after == nullptr) after = window.findChild<QMenu*>(QStringLiteral("helpMenu"));
    // A null action here puts the menu at the end of the bar.
    bar->insertMenu(after ? after->menuAction() : nullptr, device);
    m_recordAction =
        device->addAction(QStringLiteral("&Record session…"), this, &SessionMenu::onRecordChosen);
    m_recordAction->setObjectName(QStringLiteral("recordSessionAction"));
    m_recordAction->setToolTip(
        QStringLiteral("Write every byte sent to and received from the device to a file"));
    m_stopAction =
        device->addAction(QStringLiteral("&Stop recording"), this, &SessionMenu::onStopChosen);
    m_stopAction->setObjectName(QStringLiteral("stopRecordingAction"));

    if (QMenu* file = window.findChild<QMenu*>(QStringLiteral("fileMenu"))) {
        // Open goes before Quit, with a separator between them. If there is no quitAction, both
        // insertions get null and append to the menu.
        QAction* quit = window.findChild<QAction*>(QStringLiteral("quitAction"));
        auto* open = new QAction(QStringLiteral("&Open session…"), file);  // owned by the menu
        open->setObjectName(QStringLiteral("openSessionAction"));
        connect(open, &QAction::triggered, this, &SessionMenu::onOpenChosen);
        file->insertAction(quit, open);
        file->insertSeparator(quit);
    }

    m_recordingLabel = new QLabel(window.statusBar());  // owned by the status bar
    m_recordingLabel->setObjectName(QStringLiteral("recordingLabel"));
    window.statusBar()->addPermanentWidget(m_recordingLabel);
    // Sets the idle state: Record enabled, Stop disabled and the label hidden.
    updateActions();
}

SessionMenu::~SessionMenu() {
    // Nobody is left to be told that the recording ended incomplete.
    [[maybe_unused]] const auto stopped = stopRecording();
}

namespace {

// The message of a failure as the window shows it.
Error failure(const QString& message) { return fail(message.toStdString()); }

}  // namespace

// On failure m_recorder is null and m_path keeps its old value, so the menu stays in its idle
// state and another try can follow.
Result<void> SessionMenu::startRecording(const QString& path) {
    if (m_recorder) return failure(QStringLiteral("A session is being recorded already."));
    SessionRecorder::Description description;
    description.program = "VornixConfTool";
    for (const QString& word : QCoreApplication::arguments())
        description.commandLine.push_back(word.toStdString());
    std::string why;
    // The recorder's thread only queues a call: this object outlives it (it is finished in the
    // destructor).
    m_recorder = SessionRecorder::start(
        localPath(path), description,
        [this](const std::string& failure) {
            // The text is copied into the queued call, because the callback's reference need not
            // last until the main thread runs it. With `this` as the context object, Qt drops a
            // call still queued when the menu object is destroyed.
            QMetaObject::invokeMethod(
                this, [this, text = QString::fromStdString(failure)] { onRecordingFailed(text); },
                Qt::QueuedConnection);
        },
        why);
    if (!m_recorder) {
        return failure(QStringLiteral("The session cannot be recorded to %1: %2.")
                           .arg(QDir::toNativeSeparators(path), QString::fromStdString(why)));
    }
    // Set before updateActions(), which shows the path as the label's tooltip.
    m_path = path;
    set_session_recorder(m_recorder);
    updateActions();
    return ok();
}

// Stopping when nothing is being recorded counts as success, so the destructor can call this in
// either state.
Result<void> SessionMenu::stopRecording() {
    if (!m_recorder) return ok();
    // The order matters: the driver is taken off the recorder first, so that it no longer points
    // at one that is being finished.
    set_session_recorder(nullptr);
    const auto incomplete = m_recorder->finish();
    m_recorder.reset();
    // In the destructor the window's widgets may be gone already; the QPointers are null then and
    // updateActions() skips them.
    updateActions();
    if (!incomplete) return ok();
    // m_path outlives the recording for the sake of this message and the one in
    // onRecordingFailed().
    return failure(QStringLiteral("The session recording %1 is incomplete: %2.")
                       .arg(QDir::toNativeSeparators(m_path), QString::fromStdString(*incomplete)));
}

// The file is read in full before the pane is looked for, so one that cannot be read leaves the
// log as it was. Only SessionFileError becomes a message here; other exceptions pass through to
// the caller.
Result<void> SessionMenu::openSession(const QString& path) {
    SessionLog log;
    try {
        log = readSessionFile(localPath(path));
    } catch (const SessionFileError& error) {
        return failure(
            QStringLiteral("%1 is not a session that can be shown: %2.")
                .arg(QDir::toNativeSeparators(path), QString::fromStdString(error.what())));
    }
    auto* pane = m_window ? m_window->findChild<DeviceLogPane*>() : nullptr;
    if (pane == nullptr)
        return failure(QStringLiteral("The window has no device log to show it in."));
    pane->showTranscript("----- session " + localPath(path) + " -----", sessionTranscript(log));
    return ok();
}

void SessionMenu::onRecordChosen() {
    const QString suggested =
        QStringLiteral("vornix-session-%1.jsonl")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QString path =
        QFileDialog::getSaveFileName(m_window, QStringLiteral("Record the session to"), suggested,
                                     QString::fromLatin1(kSessionFilter));
    // An empty path means that the dialog was cancelled, which is no failure.
    if (path.isEmpty()) return;
    if (const auto started = startRecording(path); !started)
        QMessageBox::warning(m_window, QStringLiteral("Session not recorded"),
                             QString::fromStdString(started.message()));
}

void SessionMenu::onStopChosen() {
    if (const auto stopped = stopRecording(); !stopped)
        QMessageBox::warning(m_window, QStringLiteral("Session recording incomplete"),
                             QString::fromStdString(stopped.message()));
}

void SessionMenu::onOpenChosen() {
    const QString path = QFileDialog::getOpenFileName(
        m_window, QStringLiteral("Open a session"), QString(), QString::fromLatin1(kSessionFilter));
    if (path.isEmpty()) return;
    if (const auto opened = openSession(path); !opened)
        QMessageBox::warning(m_window, QStringLiteral("Session not shown"),
                             QString::fromStdString(opened.message()));
}

void SessionMenu::onRecordingFailed(const QString& why) {
    // This call was queued, so the recording may have been stopped before it arrived.
    if (!m_recorder) return;
    // The failure is shown below: the end of the recording has nothing to add.
    [[maybe_unused]] const auto stopped = stopRecording();
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Session recording stopped"),
                                QStringLiteral("The session recording %1 can no longer be "
                                               "written: %2. The window goes on without it.")
                                    .arg(QDir::toNativeSeparators(m_path), why),
                                QMessageBox::Ok, m_window);  // owned by the window until closed
    box->setObjectName(QStringLiteral("recordingStoppedMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the window goes on working behind the message; the box deletes
    // itself when closed.
    box->open();
}

// Derives all that is shown from m_recorder and m_path, so an extra call does no harm. Each
// pointer is tested because the window can delete these widgets before the menu object goes.
void SessionMenu::updateActions() {
    const bool recording = m_recorder != nullptr;
    if (m_recordAction) m_recordAction->setEnabled(!recording);
    if (m_stopAction) m_stopAction->setEnabled(recording);
    if (m_recordingLabel) {
        m_recordingLabel->setText(recording ? QStringLiteral("Recording session") : QString());
        m_recordingLabel->setToolTip(recording ? QDir::toNativeSeparators(m_path) : QString());
        m_recordingLabel->setVisible(recording);
    }
}

}  // namespace vornix
