// The device log pane on its own: lines from any thread in the Logger's layout, the level
// filter, Clear, Copy, Save, the bound of 10,000 lines and following unless scrolled up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <fstream>
#include <thread>

#include "common/TestSupport.h"
#include "ui/DeviceLogPane.h"

namespace vornix {
namespace {

using namespace std::chrono_literals;

template <typename Condition>
bool pumpUntil(Condition condition, std::chrono::milliseconds timeout = 10s) {
    return test::waitFor(
        [&] {
            // Calls queued from other threads run only when this thread handles events, so each
            // poll does that before it looks at the condition.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            return condition();
        },
        timeout);
}

// What the pane shows with the time stamps blanked ("DEBUG: <time> : message").
QStringList withoutTimes(const QStringList& lines) {
    QStringList out;
    for (const QString& line : lines) {
        const auto colon = line.indexOf(QLatin1Char(':'));
        // The search starts at the level's colon and takes the first separator, so a later " : "
        // inside the message, as in " => : 470a0d", is kept.
        const auto separator = line.indexOf(QLatin1String(" : "), colon);
        out.append(colon < 0 || separator < 0
                       ? line
                       : line.left(colon + 1) + QLatin1String(" <time>") + line.mid(separator));
    }
    return out;
}

TEST(DeviceLogPane, ShowsEveryLineInTheLoggersLayoutFilteredByLevel) {
    test::LogCapture capture(false);  // the output (standard error) still gets every line
    DeviceLogPane pane;
    Logger& logger = Logger::getInstance();
    // Logs from a second thread and joins it at once, so the order of the four lines is fixed and
    // only their delivery to the pane is still to be waited for.
    std::thread([&] {
        logger.logDebug(" => : %s", "470a0d");
        logger.logInfo("Connected");
        logger.logWarning("slow reply");
        logger.logError("Device didn't open");
    }).join();
    ASSERT_TRUE(pumpUntil([&] { return pane.shownLines().size() == 4; }));
    const QStringList all = {"DEBUG: <time> :  => : 470a0d", "INFO: <time> : Connected",
                             "WARNING: <time> : slow reply", "ERROR: <time> : Device didn't open"};
    EXPECT_EQ(withoutTimes(pane.shownLines()), all);
    // The captured line ends with a newline, which the pane leaves off.
    EXPECT_EQ(pane.shownLines()[0] + "\n", QString::fromStdString(capture.lines()[0]))
        << "the Logger's own line";
    EXPECT_EQ(capture.lines().size(), 4u);

    // DEBUG comes last to show that a stricter filter only hides lines: going back to it brings
    // all four back.
    const struct {
        std::int32_t level;
        qsizetype shown;
    } cases[] = {
        {LOG_LEVEL_INFO, 3}, {LOG_LEVEL_WARNING, 2}, {LOG_LEVEL_ERROR, 1}, {LOG_LEVEL_DEBUG, 4}};
    for (const auto& c : cases) {
        pane.setLevelFilter(c.level);
        // The lines were logged in rising severity, so a filter leaves the tail of the list: for
        // INFO, mid(4 - 3) drops just the DEBUG line.
        EXPECT_EQ(withoutTimes(pane.shownLines()), all.mid(all.size() - c.shown)) << c.level;
        EXPECT_EQ(pane.findChild<QPlainTextEdit*>("logText")->blockCount(), c.shown) << c.level;
    }

    // Copy (nothing selected: all shown lines), Save (the shown lines), Clear.
    pane.setLevelFilter(LOG_LEVEL_WARNING);
    pane.copyToClipboard();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), pane.shownLines().join('\n') + '\n');
    test::TempDir dir;
    const auto path = dir.path() / "device.log";
    // No value means the file was written; a failure comes back as a value.
    ASSERT_EQ(pane.saveTo(QString::fromStdString(path.string())), std::nullopt);
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              (pane.shownLines().join('\n') + '\n').toStdString());
    EXPECT_TRUE(pane.saveTo(QString::fromStdString(dir.path().string())).has_value())
        << "a folder is not replaced";

    pane.clear();
    EXPECT_TRUE(pane.shownLines().isEmpty());
    // A reply is logged with its terminator: one logged line stays one line in the pane.
    logger.logWarning(" <= RESPONSE : %s", "r,3\n\r");
    // The filter still stands at WARNING after clear, so the line has to be a warning to show up
    // at all.
    ASSERT_TRUE(pumpUntil([&] { return pane.shownLines().size() == 1; }));
    EXPECT_EQ(withoutTimes(pane.shownLines()),
              QStringList{"WARNING: <time> :  <= RESPONSE : r,3\\n\\r"});
}

TEST(DeviceLogPane, KeepsTheLastTenThousandLines) {
    test::LogCapture capture(false);
    DeviceLogPane pane;
    for (int i = 0; i < 10'050; ++i) Logger::getInstance().logInfo("line %d", i);
    ASSERT_TRUE(pumpUntil([&] {
        return pane.shownLines().size() == 10'000 &&
               pane.shownLines().back().endsWith("line 10049");
    }));
    EXPECT_EQ(pane.keptCount(), DeviceLogPane::MAX_LINES);
    EXPECT_TRUE(pane.shownLines().front().endsWith(" : line 50"));
    pane.show();
    EXPECT_EQ(pane.findChild<QPlainTextEdit*>("logText")->blockCount(), 10'000);
}

TEST(DeviceLogPane, FollowsNewLinesUnlessScrolledUp) {
    test::LogCapture capture(false);
    DeviceLogPane pane;
    pane.resize(600, 200);
    pane.show();
    Logger& logger = Logger::getInstance();
    // Logs count numbered lines and waits until the pane's last line is the final one, "first 99"
    // for a count of 100.
    const auto logLines = [&](int count, const char* tag) {
        for (int i = 0; i < count; ++i) logger.logInfo("%s %d", tag, i);
        return pumpUntil([&] {
            return pane.shownLines().back().endsWith(
                QStringLiteral("%1 %2").arg(tag).arg(count - 1));
        });
    };
    ASSERT_TRUE(logLines(100, "first"));
    QScrollBar* scroll = pane.findChild<QPlainTextEdit*>("logText")->verticalScrollBar();
    // Without a range to scroll, value and maximum would both be 0 and the checks for following
    // would prove nothing.
    ASSERT_GT(scroll->maximum(), 0);
    EXPECT_EQ(scroll->value(), scroll->maximum());
    EXPECT_TRUE(pane.isFollowing());

    scroll->setValue(10);  // the user scrolls up to read
    ASSERT_TRUE(logLines(50, "second"));
    // With 150 lines the bound is far off and nothing is dropped from the top, so the same lines
    // stay at the same scroll value.
    EXPECT_EQ(scroll->value(), 10);
    EXPECT_FALSE(pane.isFollowing());

    // Reaching the end again is enough to resume following; no other call is made.
    scroll->setValue(scroll->maximum());  // and back to the end
    ASSERT_TRUE(logLines(50, "third"));
    EXPECT_EQ(scroll->value(), scroll->maximum());
}

// The end stays in view when the pane gets smaller and under a flood past the bound; a view the
// user scrolled up stays on its lines meanwhile.
TEST(DeviceLogPane, KeepsFollowingWhenItShrinksAndUnderAFlood) {
    test::LogCapture capture(false);
    DeviceLogPane pane;
    pane.resize(600, 400);
    pane.show();
    Logger& logger = Logger::getInstance();
    QScrollBar* scroll = pane.findChild<QPlainTextEdit*>("logText")->verticalScrollBar();
    // A maximum of 0 does not count as the end, since an empty range would match trivially.
    const auto atEnd = [&] {
        return scroll->maximum() > 0 && scroll->value() == scroll->maximum();
    };
    // The writer is joined before any event is handled here, so the pane faces the whole flood as
    // a backlog.
    const auto flood = [&](int count, const char* tag) {
        std::thread writer([&] {
            for (int i = 0; i < count; ++i) logger.logDebug("%s %d", tag, i);
        });
        writer.join();
        const QString last = QStringLiteral("%1 %2").arg(tag).arg(count - 1);
        return pumpUntil([&] { return pane.shownLines().back().endsWith(last); });
    };
    ASSERT_TRUE(flood(100, "start"));
    EXPECT_TRUE(atEnd());

    // A lower view shows fewer lines, so the scroll maximum grows and the old value would no
    // longer be the end.
    pane.resize(600, 150);
    QCoreApplication::processEvents();
    EXPECT_TRUE(pumpUntil(atEnd)) << scroll->value() << " of " << scroll->maximum();
    EXPECT_TRUE(pane.isFollowing());

    // 12,000 lines exceed the bound of 10,000, so lines are dropped at the top while the view has
    // to stay at the bottom.
    ASSERT_TRUE(flood(12'000, "flood"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(atEnd()) << scroll->value() << " of " << scroll->maximum();
    EXPECT_TRUE(pane.isFollowing());

    scroll->setValue(scroll->maximum() - 3000);  // the user scrolls up to read
    // The point lies just inside the top left corner, so this is the first visible line. Its text
    // is noted because its scroll value may change as older lines are dropped.
    const QString readLine =
        pane.findChild<QPlainTextEdit*>("logText")->cursorForPosition(QPoint(2, 2)).block().text();
    // The pane is full, so 500 new lines push out the 500 oldest. The line being read is thousands
    // of lines below the top and survives, but the scroll value must move back with it; left
    // alone, the view would slide 500 lines on.
    ASSERT_TRUE(flood(500, "more"));
    EXPECT_FALSE(pane.isFollowing());
    EXPECT_LT(scroll->value(), scroll->maximum() - 2000) << "the view stays where the user read";
    EXPECT_EQ(
        pane.findChild<QPlainTextEdit*>("logText")->cursorForPosition(QPoint(2, 2)).block().text(),
        readLine)
        << "on the same lines";
}

// A hidden pane keeps its lines without laying them out; it shows them all when opened.
TEST(DeviceLogPane, AHiddenPaneShowsWhatCameWhenItOpens) {
    test::LogCapture capture(false);
    DeviceLogPane pane;
    auto* text = pane.findChild<QPlainTextEdit*>("logText");
    for (int i = 0; i < 300; ++i) Logger::getInstance().logInfo("hidden %d", i);
    // Waits on the number of kept lines, which grows even while the text view stays empty.
    ASSERT_TRUE(pumpUntil([&] { return pane.keptCount() >= 300; }));
    // An empty text document still counts one block, hence 1 and not 0.
    EXPECT_LE(text->blockCount(), 1) << "nothing laid out while hidden";
    pane.resize(600, 200);
    pane.show();
    // No events are handled between show and this check, so opening the pane must itself fill in
    // the kept lines and scroll to the end.
    EXPECT_TRUE(text->toPlainText().endsWith(QStringLiteral("hidden 299")));
    EXPECT_EQ(text->verticalScrollBar()->value(), text->verticalScrollBar()->maximum());
}

// Destroys panes while another thread logs without pause. Apart from the waits it checks nothing
// by value: it passes if no call reaches a destroyed pane and brings the test down.
TEST(DeviceLogPane, APaneGoneWhileThreadsLogIsNeverCalledAgain) {
    test::LogCapture capture(false);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop.load()) Logger::getInstance().logDebug("busy");
    });
    for (int round = 0; round < 20; ++round) {
        auto pane = std::make_unique<DeviceLogPane>();
        // Waits for a first line, so that calls to this pane are under way when it is destroyed.
        pumpUntil([&] { return !pane->shownLines().isEmpty(); });
        pane.reset();
        QCoreApplication::processEvents();  // a call queued for the pane gone must be dropped
    }
    // The writer uses stop by reference and must be joined before either goes out of scope;
    // destroying a joinable thread ends the program.
    stop.store(true);
    writer.join();
}

}  // namespace
}  // namespace vornix
