// The chart, the device log and the files in the whole window against the device stand-in.
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <fstream>

#include "common/WindowHarness.h"
#include "device/SettingsFile.h"
#include "support/AccessCode.h"
#include "support/IsoTime.h"
#include "ui/DeviceLogPane.h"
#include "ui/MotorTestVerdict.h"
#include "ui/PaletteColours.h"
#include "ui/ScreenFit.h"
#include "ui/SettingsComparisonDialog.h"
#include "ui/StripChart.h"
#include "ui/WindowTools.h"

namespace vornix::test {
namespace {

// Follows one request through the log: the pane is opened from the menu, emptied once the
// connect's own traffic is over, and must then show the bytes sent by Refresh and a reply to them,
// before its lines are saved to a file.
TEST(WindowDeviceLog, ViewMenuOpensThePaneAndItShowsARequestWithItsReply) {
    WindowHarness h;
    auto* pane = h.find<DeviceLogPane>("deviceLogPane");
    ASSERT_NE(pane, nullptr);
    EXPECT_FALSE(pane->isVisible());
    auto* viewMenu = h.find<QMenu>("viewMenu");
    ASSERT_NE(viewMenu, nullptr);
    ASSERT_EQ(viewMenu->actions().size(), 1);
    QAction* toggle = viewMenu->actions()[0];
    EXPECT_EQ(toggle->text(), "&Device log");
    toggle->trigger();
    EXPECT_TRUE(pane->isVisible());
    // Docked below the panels, or beside them on a screen too short for that; the window grows
    // for it only as far as its screen allows (the laptop screen's case is in the desktop tests).
    h.pumpFor(100ms);
    EXPECT_FALSE(pane->isFloating());
    const QSize room = roomOnScreen(h.window());
    // The window may not shrink below its minimum size, so on a screen smaller than that the
    // minimum is the limit, not the room on the screen.
    EXPECT_LE(h.window().width(), std::max(room.width(), h.window().minimumWidth()));
    EXPECT_LE(h.window().height(), std::max(room.height(), h.window().minimumHeight()));

    // The order is current limit, IR threshold, clockwise rotation, counter-clockwise rotation,
    // motor speed and cycle timeout in minutes.
    h.device().setSettings({250, 40, 3, 2, 80, 90});
    ASSERT_TRUE(h.connect());
    // The connect reads the settings too. Waiting for the 3 to arrive in its field before clearing
    // the pane keeps those lines from passing for the ones Refresh causes.
    h.pumpUntil([&] { return h.text("clockWiseBasicTextField") == "3"; });
    pane->clear();
    ASSERT_TRUE(h.enabled("refreshBasicButton"));
    ASSERT_TRUE(h.find("refreshBasicButton")->isVisible());
    h.click("refreshBasicButton");
    // The settings read: "G" LF CR out, six replies in; the pane has them as the Logger wrote them.
    const auto hasLine = [&](const QString& part) {
        const QStringList lines = pane->shownLines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const QString& l) { return l.contains(part); });
    };
    EXPECT_TRUE(h.pumpUntil([&] {
        return hasLine(" => : 470a0d") && hasLine(" <= RESPONSE : r,3\\n\\r");
    })) << pane->shownLines().join('\n').toStdString();
    // Saved, it says where.
    TempDir dir;
    const QString path = QString::fromStdString((dir.path() / "device.log").string());
    // saveTo() returns an error or nothing, so an empty result means the file was written.
    ASSERT_EQ(pane->saveTo(path), std::nullopt);
    EXPECT_EQ(h.statusLine(), "Device log written to " + path);

    toggle->trigger();
    EXPECT_FALSE(pane->isVisible());
}

// Six samples 30 ms apart make a pass of about 0.2 s instead of a full second, and a test of two
// passes gives 12 readings.
WindowHarness::Setup fastMotorTest() {
    WindowHarness::Setup setup;
    setup.device.motorSamplePeriod = 30ms;
    setup.device.motorSamplesPerPass = 6;
    return setup;
}

std::string contentOf(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

QString pathText(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

TEST(WindowChart, ASensorWatchIsChartedAndCanBeExportedOnceFinished) {
    WindowHarness h;
    h.device().setIR(512);
    ASSERT_TRUE(h.connect());
    StripChart& chart = h.tools().chart();
    EXPECT_EQ(chart.history().current(), nullptr);

    h.choose(3);  // the IR sensor, read about once a second
    // Two readings at about one a second take a while. current() is null until the watch has
    // begun, so it is tested before it is used.
    ASSERT_TRUE(h.pumpUntil([&] {
        return chart.history().current() && chart.history().current()->receivedCount() >= 2;
    }));
    // The chart redraws on its own rhythm and may be behind the record. Drawing now, and handling
    // no events before the comparison, makes the drawn points and the received count match
    // exactly.
    chart.redraw();
    const WatchRecord& watch = *chart.history().current();
    EXPECT_EQ(watch.quantity().name, "IR sensor");
    EXPECT_EQ(static_cast<std::uint64_t>(chart.drawnPoints().size()), watch.receivedCount());
    for (const QPointF& p : chart.drawnPoints()) EXPECT_EQ(p.y(), 512);

    // Leaving the sensor ends its watch, which moves from current() to lastFinished(). Only the
    // latter is used from here on.
    h.choose(0);
    ASSERT_EQ(chart.history().current(), nullptr);
    const WatchRecord* finished = chart.history().lastFinished();
    ASSERT_NE(finished, nullptr);
    TempDir dir;
    const auto path = dir.path() / "ir.csv";
    ASSERT_TRUE(h.tools().exportReadings(*finished, pathText(path)).ok());
    EXPECT_EQ(h.statusLine(), "Readings written to " + pathText(path));
    const std::string csv = contentOf(path);
    const std::string header = "# quantity: IR sensor (counts)\n# port: " + finished->port() +
                               "\n# firmware revision: 1.2\n";
    EXPECT_EQ(csv.substr(0, header.size()), header);
    EXPECT_NE(finished->port().find("Vornix"), std::string::npos) << finished->port();
    // Five lines are not readings: quantity, port, firmware revision, start and the column names.
    // A sensor watch has no pass ends, and this one was neither interrupted nor long enough to be
    // thinned, so no other comment lines come in.
    const std::size_t dataLines =
        static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n')) - 5;
    EXPECT_EQ(dataLines, finished->receivedCount());
    EXPECT_NE(csv.find("\ntime,value\n"), std::string::npos);
    EXPECT_NE(csv.find(",512\n"), std::string::npos);
}

TEST(WindowChart, AMotorTestIsChartedWithItsTwoPassEnds) {
    WindowHarness h(fastMotorTest());
    ASSERT_TRUE(h.connect());
    StripChart& chart = h.tools().chart();
    h.choose(1);
    ASSERT_TRUE(h.answerMotorTestQuestion(true));
    // A non-null lastFinished() with no current watch means that the test has run to its end and
    // its record is closed, so the counts below no longer change.
    ASSERT_TRUE(h.pumpUntil(
        [&] { return chart.history().lastFinished() != nullptr && !chart.history().current(); }));
    const WatchRecord& test = *chart.history().lastFinished();
    EXPECT_EQ(test.quantity().name, "Motor current");
    EXPECT_EQ(test.receivedCount(), 12u) << "six samples in each of two passes";
    ASSERT_EQ(test.passEnds().size(), 2u);
    chart.redraw();
    EXPECT_EQ(chart.drawnMarks().size(), 2u);
    EXPECT_EQ(chart.drawnPoints().size(), 12);
}

// A motor test cut short by the loss of the device is not "finished": the chart and the CSV
// say that it was interrupted, and when.
TEST(WindowChart, AMotorTestCutShortByALossSaysSoInTheChartTheCsvAndTheVerdict) {
    WindowHarness h;  // ten samples a pass, one every 100 ms
    ASSERT_TRUE(h.connect());
    StripChart& chart = h.tools().chart();
    TempDir dir;
    const auto limits = dir.path() / "limits.json";
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the limits are loaded.
    std::ofstream(limits) << R"({"format": "vornix-motor-limits", "version": 1, )"
                          << R"("current": {"max": 1000}})";
    MotorTestVerdict& verdict = h.tools().motorTestVerdict();
    ASSERT_TRUE(verdict.loadLimitsFrom(pathText(limits)).ok());
    h.choose(1);
    ASSERT_TRUE(h.answerMotorTestQuestion(true));
    // With two samples in, the first pass still has about 0.8 s to go. That is time enough to
    // unplug the device in the middle of the test.
    ASSERT_TRUE(h.pumpUntil([&] {
        return chart.history().current() && chart.history().current()->receivedCount() >= 2;
    }));
    h.device().unplug();
    // Losing the device closes the record as well. It becomes the last finished one, and what sets
    // it apart from a completed test is its interruption and its missing pass ends.
    ASSERT_TRUE(h.pumpUntil([&] { return chart.history().lastFinished() != nullptr; }));
    const WatchRecord& test = *chart.history().lastFinished();
    ASSERT_TRUE(test.interruption());
    EXPECT_EQ(test.interruption()->reason, "device lost");
    EXPECT_LT(test.passEnds().size(), 2u);
    chart.redraw();
    EXPECT_EQ(chart.title(), "Motor current (counts), interrupted: device lost");
    // Neither passed nor failed, and no longer running.
    EXPECT_EQ(verdict.verdictText(), "Not judged: the device was lost");

    const auto path = dir.path() / "test.csv";
    ASSERT_TRUE(h.tools().exportReadings(test, pathText(path)).ok());
    const std::string csv = contentOf(path);
    // The text ends with a line feed at size - 1, so the search starts one character before it and
    // finds the end of the line above. What follows is the last line. Its first 29 characters run
    // up to the first digit of the year, which leaves the changing moment out of the comparison.
    const std::size_t last = csv.rfind('\n', csv.size() - 2);
    EXPECT_EQ(csv.substr(last + 1, 29), "# interrupted: device lost, 2") << csv;
}

TEST(WindowChart, LoadedLimitsAreDrawnAndAMotorTestEndsWithItsVerdict) {
    WindowHarness h(fastMotorTest());
    ASSERT_NE(h.find<QPushButton>("loadLimitsButton"), nullptr);
    ASSERT_TRUE(h.connect());
    MotorTestVerdict& verdict = h.tools().motorTestVerdict();
    StripChart& chart = h.tools().chart();
    TempDir dir;
    // Wraps the given parts in the header of a limits file. The same path is written again on each
    // call, so a later file replaces the earlier one.
    const auto write = [&](const std::string& parts) {
        const auto path = dir.path() / "limits.json";
        std::ofstream(path) << R"({"format": "vornix-motor-limits", "version": 1, )" << parts
                            << "}";
        return pathText(path);
    };
    // A bad file is refused and leaves nothing loaded.
    const auto refused = verdict.loadLimitsFrom(write(R"("current": {"min": 9, "max": 1})"));
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.message().find("\"min\" is above \"max\""), std::string::npos);
    EXPECT_FALSE(verdict.limits());

    // The simulated samples lie between 250 and 460. They fit between 10 and 1000, with a pass end
    // under 900, and they all exceed 100, so the second case fails in its first pass.
    const struct {
        std::string parts;
        QString verdictStart;
    } cases[] = {
        {R"("current": {"min": 10, "max": 1000}, "pass-end": {"max": 900})", "PASS"},
        {R"("current": {"max": 100})", "FAIL: pass 1 sample "},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(verdict.loadLimitsFrom(write(c.parts)).ok());
        chart.redraw();
        // There are two places for bands, current first and pass end second, and a place without a
        // limit stays empty. The second case sets no pass-end limit, so its second band must be
        // gone although the first case had drawn one.
        const auto bands = chart.drawnBands();
        ASSERT_EQ(bands.size(), 2u);
        ASSERT_TRUE(bands[0]);
        EXPECT_EQ(bands[0]->second, verdict.limits()->current.max.value());
        EXPECT_EQ(bands[1].has_value(), verdict.limits()->passEnd.max.has_value());

        h.choose(1);
        ASSERT_TRUE(h.answerMotorTestQuestion(true));
        ASSERT_TRUE(h.pumpUntil([&] {
            return chart.history().lastFinished() != nullptr && !chart.history().current();
        }));
        // The verdict needs a wait of its own: in the second round lastFinished() may still be the
        // first round's test, and only a text with this round's beginning shows that the new test
        // was judged.
        ASSERT_TRUE(h.pumpUntil([&] { return verdict.verdictText().startsWith(c.verdictStart); }))
            << verdict.verdictText().toStdString();
        EXPECT_TRUE(h.find<QLabel>("motorVerdictLabel")->isVisible());
        // Leaving the motor test lets the next round choose it again and start a new one.
        h.choose(0);
    }
    // Looks at the verdict the loop ended with, the failed one, which must name the limit that was
    // broken.
    EXPECT_TRUE(verdict.verdictText().contains("is above the maximum 100"))
        << verdict.verdictText().toStdString();
}

// Whatever the palette (a dark one set by a platform theme after start-up, or the light one
// back), the plot takes its colours and the coloured texts stay readable on it.
TEST(WindowLooks, TheChartTheTitleLinkAndTheRevisionWarningFollowThePalette) {
    WindowHarness h(WindowHarness::noDevice());
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    const std::pair<QPalette::ColorRole, const char*> darkColours[] = {
        {QPalette::Window, "#222020"},    {QPalette::WindowText, "#ffffff"},
        {QPalette::Base, "#3d3d3d"},      {QPalette::Text, "#ffffff"},
        {QPalette::Button, "#424245"},    {QPalette::ButtonText, "#ffffff"},
        {QPalette::Mid, "#4a4947"},       {QPalette::Link, "#0986d3"},
        {QPalette::Highlight, "#12608a"},
    };
    for (const auto& [role, colour] : darkColours) dark.setColor(role, QColor(colour));
    // Takes the first colour out of rich text or a style sheet. It knows only six lower-case hex
    // digits; anything else gives an invalid colour, which the callers assert against before
    // measuring a contrast.
    const auto colourIn = [](const QString& text) {
        const auto match = QRegularExpression("color: (#[0-9a-f]{6})").match(text);
        return match.hasMatch() ? QColor(match.captured(1)) : QColor();
    };
    StripChart& chart = h.tools().chart();
    // The light palette is the one the application started with, so having it last also puts that
    // palette back for the tests that follow.
    for (const QPalette& palette : {dark, light}) {
        const bool isDark = &palette == &dark;
        SCOPED_TRACE(isDark ? "dark" : "light");
        QApplication::setPalette(palette);
        // The widgets learn of the new palette through events, so these must be handled before any
        // colour is read.
        h.pumpFor(50ms);
        const QColor window = palette.color(QPalette::Window);
        const QColor base = palette.color(QPalette::Base);
        const StripChart::DrawnColours drawn = chart.drawnColours();
        EXPECT_EQ(drawn.background, base);
        EXPECT_GE(contrastRatio(drawn.title, base), TEXT_CONTRAST);
        for (const QColor& labels : drawn.axisLabels)
            EXPECT_GE(contrastRatio(labels, base), TEXT_CONTRAST);
        EXPECT_GE(contrastRatio(drawn.line, base), GRAPHICS_CONTRAST);

        const QColor link = colourIn(h.find<QLabel>("leVornixTitle")->text());
        ASSERT_TRUE(link.isValid()) << h.find<QLabel>("leVornixTitle")->text().toStdString();
        EXPECT_GE(contrastRatio(link, window), TEXT_CONTRAST) << link.name().toStdString();

        // The settings are the same on both sides and only the revisions differ, which is enough
        // to bring up the warning. The dialog is built after the palette change, so it must pick
        // its colour from the palette in force.
        SettingsComparisonDialog dialog(SettingsData(250, 40, 3, 2, 80, 90), "2.5",
                                        SettingsData(250, 40, 3, 2, 80, 90), "2.4", false,
                                        &h.window());
        const QColor warning =
            colourIn(dialog.findChild<QLabel*>("revisionWarningLabel")->styleSheet());
        ASSERT_TRUE(warning.isValid());
        EXPECT_GE(contrastRatio(warning, window), TEXT_CONTRAST) << warning.name().toStdString();
    }
}

// A stream of a thousand monitor frames a second reaches the chart whole and in order, while
// the window is laid out again only now and then (not once per reading).
TEST(WindowChart, AStreamOfMonitorFramesIsChartedWholeWithoutRelayingOutTheWindow) {
    WindowHarness::Setup setup;
    setup.device.streamRate = 1000;
    WindowHarness h(setup);
    ASSERT_TRUE(h.connect());
    StripChart& chart = h.tools().chart();
    h.choose(1);
    ASSERT_TRUE(h.answerMotorTestQuestion(true));
    // The label shows "-" until the first reading, so from here on a current watch exists and can
    // be counted.
    ASSERT_TRUE(h.pumpUntil([&] { return h.text("monitoringValueLabel") != "-"; }));

    // Installed on the application, the filter sees the events of all widgets. It adds one for
    // each layout request and returns false, so the events still reach their receivers.
    struct LayoutCount : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            count += event->type() == QEvent::LayoutRequest;
            return false;
        }
    } layouts;
    // Only the difference is used, so readings from before the filter was installed do not count.
    const std::uint64_t before = chart.history().current()->receivedCount();
    QCoreApplication::instance()->installEventFilter(&layouts);
    h.pumpFor(1500ms);
    QCoreApplication::instance()->removeEventFilter(&layouts);
    const std::uint64_t during = chart.history().current()->receivedCount() - before;
    // The stream could give 1500 readings in this time. A third is asked for, to allow for a slow
    // machine. It also gives the layout limit its meaning: with more than 500 readings, one layout
    // request per reading would already break the limit of 500.
    EXPECT_GT(during, 500u) << "1.5 s of a 1000 a second stream";
    // The chart's readouts lay out their rows at each redraw (25 a second at most, a few
    // requests each up the tree); a reading alone must not.
    EXPECT_LT(layouts.count, 500) << "the window was laid out again for each reading";

    const auto& readings = chart.history().current()->readings();
    for (std::size_t i = 1; i < readings.size(); ++i)
        ASSERT_LE(readings[i - 1].micros, readings[i].micros) << "in the order they came, " << i;
    // The stand-in's samples swing between 250 and 460.
    const QString shown = h.text("monitoringValueLabel");
    // Text that is not a number converts to 0, which is below the range and fails too.
    EXPECT_TRUE(shown.toInt() >= 250 && shown.toInt() <= 460) << shown.toStdString();
}

// Starts each test with a connected device whose settings are known, and gives it ways to write a
// settings file, load it and look at the comparison that opens.
class WindowSettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings go into the device before the connect, because the connect reads them into
        // the window. The order is the one in which SettingsData takes its arguments.
        h.device().setSettings({250, 40, 3, 2, 80, 90});
        ASSERT_TRUE(h.connect());
    }
    // A file holding the device's settings with `change` applied.
    std::filesystem::path fileWith(void (*change)(SettingsData&),
                                   const std::string& revision = "1.2") {
        // Starts from the same six values the device was given, so the comparison can differ only
        // in what the change touches. The change is a plain function pointer, so only lambdas
        // without captures can be passed.
        SettingsData settings(250, 40, 3, 2, 80, 90);
        change(settings);
        const auto path = dir.path() / "settings.json";
        std::ofstream(path) << formatSettingsFile({revision, "2026-12-18T19:00:00Z", settings});
        return path;
    }
    // The comparison, once the device's settings have been read for it; null if none opened.
    SettingsComparisonDialog* load(const std::filesystem::path& path) {
        // A file that is refused outright opens nothing, so there is nothing to wait for.
        if (!h.tools().loadSettingsFrom(pathText(path))) return nullptr;
        SettingsComparisonDialog* dialog = nullptr;
        // The dialog comes only after the device has answered, so this waits for either outcome: a
        // visible comparison or the error box. The 10 s leave room for a read that has to run into
        // its timeout first.
        h.pumpUntil(
            [&] {
                dialog = h.window().findChild<SettingsComparisonDialog*>();
                return (dialog && dialog->isVisible()) ||
                       h.window().findChild<QMessageBox*>("toolsErrorBox");
            },
            10s);
        return dialog;
    }
    // Gives the row numbers in rising order, so tests can compare them with a fixed list.
    static std::vector<int> tickedRows(const SettingsComparisonDialog& dialog) {
        std::vector<int> rows;
        for (int row = 0; row < dialog.rowCount(); ++row)
            if (dialog.isTicked(row)) rows.push_back(row);
        return rows;
    }

    WindowHarness h;
    TempDir dir;
};

TEST_F(WindowSettingsFile, SavedFileHoldsTheDeviceSettingsInTheCommandLinesFormat) {
    const auto path = dir.path() / "saved.json";
    // Saved a while after the read: the file says when it was written.
    h.pumpFor(1100ms);
    const std::string writing = isoUtcTime(std::chrono::system_clock::now());
    ASSERT_TRUE(h.tools().saveSettingsTo(pathText(path)).ok());
    EXPECT_EQ(h.statusLine(), "Settings written to " + pathText(path));
    auto parsed = parseSettingsFile(contentOf(path));
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    const auto& content = parsed.value();
    EXPECT_EQ(content.revision, "1.2");
    // UTC times in this fixed-width form sort as text in the order of time, so comparing the
    // strings is enough.
    EXPECT_GE(content.saved, writing);
    EXPECT_EQ(content.settings, SettingsData(250, 40, 3, 2, 80, 90));
    EXPECT_NE(contentOf(path).find("\"format\": \"vornix-settings\""), std::string::npos);
}

TEST_F(WindowSettingsFile, TheComparisonTicksTheTwoDifferencesAndOnlyTickedRowsAreWritten) {
    // Two values change, one for a row with a plain number and one for the row shown in hours and
    // minutes: 135 minutes appear as 2 h 15 min against the device's 90, 1 h 30 min.
    SettingsComparisonDialog* dialog = load(fileWith([](SettingsData& s) {
        s.setPosRotation(7);
        s.setCycleTimeoutMins(135);
    }));
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->rowCount(), 6);
    const struct {
        const char* setting;
        const char* device;
        const char* file;
    } rows[] = {
        {"Clockwise rotation", "3", "7"},          {"Counter-clockwise rotation", "2", "2"},
        {"Wait time", "1 h 30 min", "2 h 15 min"}, {"Motor speed", "80", "80"},
        {"Motor current limit", "250", "250"},     {"IR detection threshold", "40", "40"},
    };
    for (int row = 0; row < 6; ++row) {
        EXPECT_EQ(dialog->cellText(row, SettingsComparisonDialog::ColumnSetting),
                  rows[row].setting);
        EXPECT_EQ(dialog->cellText(row, SettingsComparisonDialog::ColumnDevice), rows[row].device);
        EXPECT_EQ(dialog->cellText(row, SettingsComparisonDialog::ColumnFile), rows[row].file);
    }
    // A row starts ticked when its two sides differ, here rows 0 and 2. The file's revision is 1.2
    // like the device's, so there is no warning.
    EXPECT_EQ(tickedRows(*dialog), (std::vector<int>{0, 2}));
    EXPECT_TRUE(dialog->revisionWarning().isEmpty());

    // Nothing goes out before the confirmation; then only the row left ticked.
    h.device().clearReceived();
    h.pumpFor(200ms);
    EXPECT_TRUE(h.requestsBesideKeepAlive().empty());
    dialog->setTicked(2, false);
    QTest::mouseClick(dialog->writeButton(), Qt::LeftButton);
    ASSERT_TRUE(h.pumpUntil([&] { return !h.requestsBesideKeepAlive().empty(); }));
    ASSERT_TRUE(h.waitIdle());
    // R7 sets the clockwise rotation to 7. The wait time was unticked, so no request goes out for
    // it and the device keeps its 90 minutes.
    EXPECT_EQ(h.requestsBesideKeepAlive(), (std::vector<std::string>{"R7"}));
    EXPECT_EQ(h.device().settings().posRotation, 7);
    EXPECT_EQ(h.device().settings().cycleTimeoutMins, 90);
    EXPECT_EQ(h.text("clockWiseBasicTextField"), "7");
    EXPECT_EQ(h.statusLine(), "Saved: clockwise rotation");
    EXPECT_FALSE(h.tools().isBasicChanged()) << "a confirmed save is what the device has";
}

// The comparison shows what the device holds when the file is loaded, read afresh; typed values
// stay in their fields. A read that fails opens no comparison and says so.
TEST_F(WindowSettingsFile, TheComparisonReadsTheDeviceFirst) {
    // Typed but not written: the device still has 2 here, and so has the file. The row for this
    // setting must stay unticked, which it would not if the comparison took its values from the
    // fields.
    h.type("counterClockWiseBasicTextField", "4");
    h.device().setSettings({250, 40, 7, 2, 80, 90});  // changed since the connect's read
    h.device().clearReceived();
    SettingsComparisonDialog* dialog = load(fileWith([](SettingsData& s) {
        s.setPosRotation(7);
        s.setCycleTimeoutMins(135);
    }));
    ASSERT_NE(dialog, nullptr);
    // A single read and nothing else: loading a file must not write.
    EXPECT_EQ(h.requestsBesideKeepAlive(), (std::vector<std::string>{"G"}));
    EXPECT_EQ(dialog->cellText(0, SettingsComparisonDialog::ColumnDevice), "7");
    // The file holds 7 and 135, the device now 7 and 90, so only the wait time differs. With the
    // values from the connect, row 0 would be ticked as well.
    EXPECT_EQ(tickedRows(*dialog), (std::vector<int>{2})) << "the same on both sides now";
    EXPECT_EQ(h.text("clockWiseBasicTextField"), "7");
    EXPECT_EQ(h.text("counterClockWiseBasicTextField"), "4") << "a typed value is kept";
    EXPECT_TRUE(h.tools().isBasicChanged());
    dialog->reject();
    // The closed dialog is deleted only once events are handled. Until then the next load() could
    // find it and take it for a new comparison.
    h.pumpUntil([&] { return h.window().findChild<SettingsComparisonDialog*>() == nullptr; });

    // The device no longer answers the settings read, so the load gets past the file and fails at
    // the device.
    h.device().setFault('G', sim::Fault::Silent);
    EXPECT_EQ(load(fileWith([](SettingsData& s) { s.setPosRotation(9); })), nullptr);
    auto* box = h.window().findChild<QMessageBox*>("toolsErrorBox");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains("could not be read")) << box->text().toStdString();
    EXPECT_TRUE(box->text().contains("Nothing was written"));
}

TEST_F(WindowSettingsFile, AdvancedRowsNeedTheAccessCodeAndAnotherFirmwareIsWarned) {
    // Motor speed is an advanced setting, in row 3. The file differs from the device there, 120
    // against 80, but while the panel is locked the row cannot be ticked, and with no row ticked
    // there is nothing to write.
    SettingsComparisonDialog* dialog =
        load(fileWith([](SettingsData& s) { s.setMotorSpeed(120); }, "2.0"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isRowTickable(3));
    EXPECT_TRUE(tickedRows(*dialog).empty());
    EXPECT_FALSE(dialog->writeButton()->isEnabled());
    EXPECT_TRUE(dialog->revisionWarning().contains("firmware 2.0"))
        << dialog->revisionWarning().toStdString();
    EXPECT_TRUE(dialog->revisionWarning().contains("firmware 1.2"));
    dialog->reject();

    // The code must be stored before it can unlock anything. The same file is then loaded again,
    // and the row that was barred now starts ticked.
    ASSERT_TRUE(storeAccessCode("2580").ok());
    ASSERT_TRUE(h.unlock("2580"));
    dialog = load(fileWith([](SettingsData& s) { s.setMotorSpeed(120); }, "2.0"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(tickedRows(*dialog), (std::vector<int>{3}));
    h.device().clearReceived();
    QTest::mouseClick(dialog->writeButton(), Qt::LeftButton);
    ASSERT_TRUE(h.pumpUntil([&] { return h.device().settings().motorSpeed == 120; }));
    ASSERT_TRUE(h.waitIdle());
    EXPECT_EQ(h.requestsBesideKeepAlive(), (std::vector<std::string>{"S120"}));
}

TEST_F(WindowSettingsFile, ABadFileIsRefusedWithAMessageAndNothingIsWritten) {
    // Each file gets one step further than the one before: not JSON at all, JSON with another
    // format name, the right format with five settings missing, and a complete file whose 70000 is
    // out of range. 70000 does not fit in 16 bits; cut down to them it would turn into 4464 and no
    // longer look wrong.
    const struct {
        const char* content;
        const char* message;
    } cases[] = {
        {"pos-rotation=3\n", "JSON"},
        {R"({"format": "other", "version": 1, "settings": {}})", "format"},
        {R"({"format": "vornix-settings", "version": 1, "settings": {"pos-rotation": 3}})",
         "missing"},
        {R"({"format": "vornix-settings", "version": 1, "settings": {"pos-rotation": 70000, "neg-rotation": 2,
            "cycle-timeout": 90, "motor-speed": 80, "current-limit": 250, "ir-detection": 40}})",
         "pos-rotation"},
    };
    // Cleared once before the loop, so the check at the end covers all the files together.
    h.device().clearReceived();
    for (const auto& c : cases) {
        const auto path = dir.path() / "bad.json";
        std::ofstream(path) << c.content;
        // A bad file is refused within the call itself, before the device is asked, so the error
        // box can be looked up straight away without waiting.
        EXPECT_FALSE(h.tools().loadSettingsFrom(pathText(path))) << c.content;
        auto* box = h.window().findChild<QMessageBox*>("toolsErrorBox");
        ASSERT_NE(box, nullptr) << c.content;
        EXPECT_TRUE(box->text().contains(c.message, Qt::CaseInsensitive))
            << box->text().toStdString();
        EXPECT_TRUE(box->text().contains("Nothing was written")) << box->text().toStdString();
        EXPECT_EQ(h.window().findChild<SettingsComparisonDialog*>(), nullptr);
        box->close();
        // The box is looked up by name, so the old one must be gone before the next file;
        // otherwise its message would be taken for the new one.
        h.pumpUntil([&] { return h.window().findChild<QMessageBox*>("toolsErrorBox") == nullptr; });
    }
    EXPECT_TRUE(h.requestsBesideKeepAlive().empty());
}

TEST(WindowSettingsPanels, EditedFieldsAreMarkedUntilWrittenAndRevertPutsBackTheDeviceValues) {
    WindowHarness h;
    h.device().setSettings({250, 40, 3, 2, 80, 90});
    ASSERT_TRUE(h.connect());
    auto* basic = h.find<QGroupBox>("basicGroup");
    // Kept as it is before any edit, because the mark is added to the title and must come off
    // again without a trace.
    const QString title = basic->title();
    EXPECT_FALSE(h.tools().isBasicChanged());
    EXPECT_FALSE(h.enabled("revertBasicButton"));

    h.type("clockWiseBasicTextField", "9");
    // The 90 minutes of the device show as 1 hour and 30 minutes, so 45 here changes only the
    // minutes part. Revert has to bring back 30.
    h.type("waitTimeMinutesBasicTextField", "45");
    EXPECT_TRUE(h.tools().isBasicChanged());
    EXPECT_FALSE(h.tools().isAdvancedChanged());
    EXPECT_EQ(basic->title(), title + " (changed, not written)");
    // The title marks the panel as a whole, while bold type marks the single field: the neighbour
    // that was not edited stays plain.
    EXPECT_TRUE(h.find<QLineEdit>("clockWiseBasicTextField")->font().bold());
    EXPECT_FALSE(h.find<QLineEdit>("counterClockWiseBasicTextField")->font().bold());
    EXPECT_TRUE(h.enabled("updateBasicButton"));

    h.click("revertBasicButton");
    EXPECT_EQ(h.text("clockWiseBasicTextField"), "3");
    EXPECT_EQ(h.text("waitTimeMinutesBasicTextField"), "30");
    EXPECT_EQ(basic->title(), title);
    EXPECT_FALSE(h.enabled("revertBasicButton"));
    EXPECT_FALSE(h.find<QLineEdit>("clockWiseBasicTextField")->font().bold());

    // Written and confirmed: no longer changed.
    h.type("clockWiseBasicTextField", "4");
    EXPECT_TRUE(h.tools().isBasicChanged());
    // Writing ends the change in another way than Revert: the 4 stays in the field, and it is the
    // value compared against that moves to what the device has confirmed.
    ASSERT_TRUE(h.clickAndWait("updateBasicButton"));
    EXPECT_EQ(h.device().settings().posRotation, 4);
    EXPECT_FALSE(h.tools().isBasicChanged());
    EXPECT_EQ(basic->title(), title);

    // Captions and units grey with their fields; Revert is off without a device, while the
    // change still counts.
    const char* const waitTimeWords[] = {"waitTimeCaptionLabel", "waitTimeHoursUnitLabel",
                                         "waitTimeMinutesUnitLabel"};
    for (const char* label : waitTimeWords) EXPECT_TRUE(h.enabled(label)) << label;
    // Nothing has been typed since the save, so this click alone changes the panel: it greys the
    // clockwise unit and turns Revert on.
    h.click("clockWiseButton");
    EXPECT_FALSE(h.enabled("clockWiseUnitLabel"));
    EXPECT_TRUE(h.enabled("revertBasicButton"));
    h.device().unplug();
    ASSERT_TRUE(h.pumpUntil([&] { return h.controller().isAwaitingReturn(); }));
    // The change is still there without a device, so the flag stays set. Revert therefore cannot
    // depend on the flag alone; it needs a connected device as well.
    EXPECT_TRUE(h.tools().isBasicChanged());
    EXPECT_FALSE(h.enabled("revertBasicButton"));
    for (const char* label : waitTimeWords) EXPECT_FALSE(h.enabled(label)) << label;
}

}  // namespace
}  // namespace vornix::test
