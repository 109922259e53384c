// The window's session files against the device stand-in: Device > Record session… records the
// connection as the command-line tool does, Stop recording ends the file, and File > Open
// session… shows its transcript in the device log pane.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <fstream>

#include "common/WindowHarness.h"
#include "link/SessionFile.h"
#include "ui/DeviceLogPane.h"
#include "ui/SessionMenu.h"

namespace vornix::test {
namespace {

// Only the tail of a transcript line is compared, as this test does not fix what stands before the
// request.
bool endsWith(const QString& line, const QString& tail) { return line.endsWith(tail); }

// Recording starts before the connection and stops before the file is read, so the file holds the
// link from its opening on and is complete when it is parsed. The same path then goes through
// openSession(), so one file is checked both as data and as shown text.
TEST(WindowSession, ARecordedConnectionIsInTheFileAndItsTranscriptInTheDeviceLog) {
    WindowHarness h;
    SessionMenu& sessions = h.sessions();
    QStringList menus;
    for (QAction* action : h.window().menuBar()->actions()) menus << action->text();
    // text() keeps the ampersands that mark the keyboard mnemonics, so a moved mnemonic fails here
    // just as a renamed or reordered menu does.
    EXPECT_EQ(menus, (QStringList{"&File", "Device", "Vie&w", "Connection", "&Help"}));
    auto* record = h.find<QAction>("recordSessionAction");
    auto* stop = h.find<QAction>("stopRecordingAction");
    ASSERT_NE(h.find<QAction>("openSessionAction"), nullptr);
    EXPECT_TRUE(record->isEnabled());
    EXPECT_FALSE(stop->isEnabled());

    const auto file = h.configHome() / "window.jsonl";
    const QString path = QString::fromStdString(file.string());
    ASSERT_TRUE(sessions.startRecording(path).ok());
    EXPECT_FALSE(record->isEnabled());
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_EQ(h.text("recordingLabel"), "Recording session");
    ASSERT_TRUE(h.connect());
    ASSERT_TRUE(sessions.stopRecording().ok());
    EXPECT_TRUE(record->isEnabled());
    EXPECT_FALSE(h.find<QLabel>("recordingLabel")->isVisible());

    const SessionLog log = readSessionFile(file.string());
    EXPECT_EQ(log.header.program, "VornixConfTool");
    ASSERT_FALSE(log.events.empty());
    EXPECT_EQ(log.events.front().kind, SessionEventKind::Open);
    EXPECT_EQ(log.events.front().port, h.device().portPath());
    std::string written;
    // The writes are joined because the check below is on the byte stream: how the bytes were
    // split into events does not matter.
    for (const auto& event : log.events) {
        if (event.kind == SessionEventKind::Write) written += event.data;
    }
    // This may hold more than was written to the file, so only its beginning is compared. substr()
    // cuts its length to what there is: bytes recorded but not received fail the comparison and do
    // not throw.
    std::string received;
    for (const auto& frame : h.device().received()) received += frame.bytes;
    // The connection's revision and settings reads, as the device got them (the keep-alive
    // goes on after the recording stopped).
    EXPECT_EQ(received.substr(0, written.size()), written);
    // B and V must follow each other directly, while G is looked for by itself and may stand
    // anywhere in the stream.
    EXPECT_NE(written.find("B\n\rV\n\r"), std::string::npos) << written;
    EXPECT_NE(written.find("G\n\r"), std::string::npos) << written;

    // Opened again: the transcript in the device log, which shows information at least.
    auto* pane = h.find<DeviceLogPane>("deviceLogPane");
    // Narrowed to errors first, so that finding LOG_LEVEL_INFO afterwards shows that openSession()
    // itself changed the filter.
    pane->setLevelFilter(LOG_LEVEL_ERROR);
    ASSERT_TRUE(sessions.openSession(path).ok());
    EXPECT_TRUE(pane->isVisible());
    EXPECT_EQ(pane->levelFilter(), LOG_LEVEL_INFO);
    const QStringList shown = pane->shownLines();
    EXPECT_TRUE(shown.contains("----- session " + path + " -----"))
        << shown.join('\n').toStdString();
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const QString& line) {
        return line.startsWith("session recorded by VornixConfTool ");
    }));
    // The doubled backslashes make this the visible text \n\r: the transcript spells out the
    // control characters that end a request.
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                            [](const QString& line) { return endsWith(line, "  B\\n\\r"); }));
}

TEST(WindowSession, WhatCannotBeRecordedOrShownIsSaidAndNothingChanges) {
    WindowHarness h(WindowHarness::noDevice());
    SessionMenu& sessions = h.sessions();
    // An existing folder cannot be opened as a file for writing, which makes the start fail
    // without any change of permissions.
    const auto folder = QString::fromStdString(h.configHome().string());
    const auto refused = sessions.startRecording(folder);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(QString::fromStdString(refused.message())
                    .startsWith("The session cannot be recorded to " + folder))
        << refused.message();
    EXPECT_FALSE(sessions.isRecording());
    EXPECT_TRUE(h.find<QAction>("recordSessionAction")->isEnabled());

    const auto settings = h.configHome() / "settings.json";
    std::ofstream(settings) << "{\"format\":\"vornix-settings\",\"version\":1}\n";
    const auto notShown = sessions.openSession(QString::fromStdString(settings.string()));
    ASSERT_FALSE(notShown.ok());
    EXPECT_NE(notShown.message().find("line 1: not a session file"), std::string::npos)
        << notShown.message();
    EXPECT_FALSE(h.find<DeviceLogPane>("deviceLogPane")->isVisible());
}

}  // namespace
}  // namespace vornix::test
