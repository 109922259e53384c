// The strip chart on its own, fed with known readings: what its line holds, its readouts, the
// time window, Pause and Live, the Y axis, the pass-end marks and the bound on redraws.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

#include "common/TestSupport.h"
#include "ui/StripChart.h"

namespace vornix {
namespace {

using namespace std::chrono_literals;
using Clock = WatchRecord::Clock;

// A fixed start in place of the current time: the seconds given to at() then come out as the same
// chart positions in every run.
const Clock::time_point START = Clock::time_point(std::chrono::milliseconds(1'797'622'200'000));

// The time goes through whole microseconds, so a fraction finer than that is cut off: at(3.25) is
// START plus 3,250,000 microseconds.
Clock::time_point at(double seconds) {
    return START + std::chrono::microseconds(static_cast<std::int64_t>(seconds * 1e6));
}

// QPointF compares with a tolerance; as pairs of doubles the points are compared exactly.
std::vector<std::pair<double, double>> pointsOf(const StripChart& chart) {
    std::vector<std::pair<double, double>> points;
    for (const QPointF& p : chart.drawnPoints()) points.emplace_back(p.x(), p.y());
    return points;
}

// The lone 700 between 12 and 13 would show any smoothing, and the closing 0 that a zero counts as
// a reading like the others.
TEST(StripChart, TheLineGetsEachReadingAtItsTimeSinceTheStart) {
    StripChart chart;
    chart.beginWatch({"Position sensor", ""}, "/dev/x", "1.2", START);
    const std::vector<std::pair<double, double>> readings = {
        {0.5, 12}, {1.5, 700}, {2.5, 13}, {3.25, 0}};
    for (const auto& [t, v] : readings) chart.addReading(static_cast<std::int32_t>(v), at(t));
    // No event loop runs in this test, so the chart is drawn by hand before its drawn state is
    // read.
    chart.redraw();
    EXPECT_EQ(pointsOf(chart), readings);
    EXPECT_EQ(chart.drawnTimeRange(), (std::pair<double, double>{0, 30}))
        << "30 s window from the start";
}

// A known sequence, one reading a second from 1 s to 40 s with the value 10 x its second, read
// through each window: the "shown" readout covers the window, the other the whole watch.
TEST(StripChart, ReadoutsCoverTheWindowAndTheWholeWatch) {
    // The values 10 to 400 add up to 8200, and 8200 / 40 readings is the mean of 205.0. It stays
    // the same in each case, as the window must not touch this readout.
    const char* since = "Since the watch began (40 readings): min 10, max 400, mean 205.0 counts";
    // A window ends at the newest reading and includes both its edges: 10 s gives 30 to 40, which
    // is 11 points with the mean 350. A window longer than the watch starts at 0 and keeps its
    // full width, so 60 s gives 0 to 60 with 40 points. Without a window the range ends at the
    // last reading, 40.
    const struct {
        std::optional<double> window;
        const char* shown;
        std::pair<double, double> range;
        std::size_t points;
    } cases[] = {
        {10.0, "Shown (last 10 s): min 300, max 400, mean 350.0 counts", {30, 40}, 11},
        {30.0, "Shown (last 30 s): min 100, max 400, mean 250.0 counts", {10, 40}, 31},
        {60.0, "Shown (last 60 s): min 10, max 400, mean 205.0 counts", {0, 60}, 40},
        {std::nullopt, "Shown (all): min 10, max 400, mean 205.0 counts", {0, 40}, 40},
    };
    for (const auto& c : cases) {
        StripChart chart;
        chart.beginWatch({"IR sensor", ""}, "/dev/x", "1.2", START);
        for (int s = 1; s <= 40; ++s) chart.addReading(10 * s, at(s));
        // The window is set after the readings are in, so the view has to be worked out from the
        // readings already held.
        chart.setTimeWindow(c.window);
        chart.redraw();
        EXPECT_EQ(chart.shownReadout().toStdString(), c.shown);
        EXPECT_EQ(chart.sinceStartReadout().toStdString(), since);
        EXPECT_EQ(chart.drawnTimeRange(), c.range) << c.shown;
        EXPECT_EQ(chart.drawnPoints().size(), static_cast<qsizetype>(c.points)) << c.shown;
    }
}

TEST(StripChart, PauseHoldsTheViewWhileRecordingGoesOnAndLiveCatchesUp) {
    StripChart chart;
    chart.setTimeWindow(10.0);
    chart.beginWatch({"IR sensor", ""}, "/dev/x", "1.2", START);
    // Twelve seconds are more than the 10 s window, so the view has already moved to 2 to 12 when
    // Pause is pressed.
    for (int s = 1; s <= 12; ++s) chart.addReading(s, at(s));
    chart.redraw();
    auto* pauseButton = chart.findChild<QPushButton*>("chartPauseButton");
    auto* liveButton = chart.findChild<QPushButton*>("chartLiveButton");
    ASSERT_TRUE(pauseButton && liveButton);
    EXPECT_FALSE(liveButton->isEnabled());

    pauseButton->click();
    // These 18 readings come during the pause. They must reach the record, giving 30 in all with
    // the mean 465 / 30 = 15.5, while the drawn view keeps its 11 points from 2 to 12 with the
    // mean 7.
    for (int s = 13; s <= 30; ++s) chart.addReading(s, at(s));
    chart.redraw();
    EXPECT_TRUE(chart.isPaused());
    EXPECT_TRUE(liveButton->isEnabled());
    EXPECT_FALSE(pauseButton->isEnabled());
    EXPECT_EQ(chart.drawnTimeRange(), (std::pair<double, double>{2, 12}));
    EXPECT_EQ(chart.drawnPoints().size(), 11);
    EXPECT_EQ(chart.shownReadout().toStdString(),
              "Shown, paused (2.0 to 12.0 s): min 2, max 12, mean 7.0 counts");
    EXPECT_EQ(chart.sinceStartReadout().toStdString(),
              "Since the watch began (30 readings): min 1, max 30, mean 15.5 counts");
    EXPECT_EQ(chart.history().current()->receivedCount(), 30u);

    liveButton->click();
    chart.redraw();
    EXPECT_FALSE(chart.isPaused());
    // Live returns to the newest reading at once: 30 less the 10 s window gives 20 to 30,
    // including what came during the pause.
    EXPECT_EQ(chart.drawnTimeRange(), (std::pair<double, double>{20, 30}));
    EXPECT_EQ(chart.drawnPoints().back(), QPointF(30, 30));
}

TEST(StripChart, YAxisFollowsTheShownValuesOrStaysFixed) {
    StripChart chart;
    chart.beginWatch({"IR sensor", ""}, "/dev/x", "1.2", START);
    for (int s = 1; s <= 5; ++s) chart.addReading(100 + 25 * s, at(s));  // 125 .. 225
    chart.redraw();
    // Kept for the end of the test: with the same readings, leaving the fixed range must give
    // exactly these bounds again.
    const auto [low, high] = chart.drawnValueRange();
    EXPECT_LT(low, 125);
    EXPECT_GT(high, 225);
    EXPECT_GT(low, 100) << "a margin, not the whole scale";

    chart.setFixedYRange(std::pair{0, 1023});
    chart.redraw();
    EXPECT_EQ(chart.drawnValueRange(), (std::pair<double, double>{0, 1023}));
    chart.setFixedYRange(std::nullopt);
    chart.redraw();
    EXPECT_EQ(chart.drawnValueRange(), (std::pair{low, high}));
}

// The value axis has at least three labels to read a value off, whatever the readings span
// (one label, "500", for readings of 156 to 858 was the fault), and never a crowd of them.
TEST(StripChart, TheValueAxisHasAtLeastThreeLabels) {
    // The pairs cover the awkward spans: a few counts near zero, ten counts far from zero, a very
    // wide range, and 500 to 500, which has no height of its own and still needs an axis with
    // three labels.
    const struct {
        int from;
        int to;
    } cases[] = {{156, 858}, {0, 3}, {40000, 40010}, {0, 65535}, {500, 500}, {1, 1023}};
    for (const auto& c : cases) {
        StripChart chart;
        chart.beginWatch({"IR sensor", ""}, "/dev/x", "1.2", START);
        chart.addReading(c.from, at(1));
        chart.addReading(c.to, at(2));
        chart.redraw();
        const std::vector<double> labels = chart.drawnValueLabels();
        std::string shown;
        for (const double label : labels) shown += std::to_string(label) + " ";
        EXPECT_GE(labels.size(), 3u) << c.from << " to " << c.to << ": " << shown;
        EXPECT_LE(labels.size(), 8u) << c.from << " to " << c.to << ": " << shown;
        const auto [low, high] = chart.drawnValueRange();
        EXPECT_LE(low, c.from);
        EXPECT_GE(high, c.to);
    }
}

TEST(StripChart, PassEndsAreMarkedAndAFinishedWatchStaysShown) {
    StripChart chart;
    chart.beginWatch({"Motor current", ""}, "/dev/x", "1.2", START);
    for (int i = 1; i <= 8; ++i) chart.addReading(40 + i, at(0.25 * i));
    // A pass end adds a mark and no point: the two passes of 8 readings give 16 points, although
    // each pass end repeats the value of the last reading before it.
    chart.addPassEnd(48, at(2.1));
    for (int i = 1; i <= 8; ++i) chart.addReading(50 + i, at(2.1 + 0.25 * i));
    chart.addPassEnd(58, at(4.2));
    // Ending the watch moves its record from current() to lastFinished(); the redraw after it must
    // still show the points and marks.
    chart.endWatch();
    chart.redraw();
    EXPECT_EQ(chart.drawnMarks(), (std::vector<double>{2.1, 4.2}));
    EXPECT_EQ(chart.drawnPoints().size(), 16);
    ASSERT_NE(chart.history().lastFinished(), nullptr);
    EXPECT_EQ(chart.history().current(), nullptr);
    // Readings after the end belong to no watch.
    chart.addReading(999, at(5));
    EXPECT_EQ(chart.history().lastFinished()->receivedCount(), 16u);
}

// However fast readings come, the chart redraws at most once per interval (25 a second).
TEST(StripChart, RedrawsAtMostTwentyFiveTimesASecond) {
    StripChart chart;
    chart.setTimeWindow(std::nullopt);
    // The readings below are added without a time, so this watch begins now and not at START.
    chart.beginWatch({"Motor current", ""}, "/dev/x", "1.2", Clock::now());
    // Taken after the set-up, so that redraws caused by beginWatch() or the window are not
    // counted.
    const int before = chart.redrawCount();
    const auto begun = std::chrono::steady_clock::now();
    int sent = 0;
    while (std::chrono::steady_clock::now() - begun < 600ms) {
        // Each burst is far faster than the chart may draw. Events are processed in between, as a
        // redraw that waits for its interval needs the event loop to run.
        for (int i = 0; i < 50; ++i) chart.addReading(sent++ % 500);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - begun);
    const int redraws = chart.redrawCount() - before;
    EXPECT_GE(redraws, 1);
    // The bound uses the time measured, not the nominal 600 ms, so a slow machine gets a matching
    // allowance. The 1 added covers a redraw right at the start of the period.
    EXPECT_LE(redraws, elapsed.count() / StripChart::REDRAW_INTERVAL_MS + 1) << sent << " readings";
    // With no time window the whole watch is in view, so the number of drawn points must stay
    // bounded however many readings were sent.
    EXPECT_LE(chart.drawnPoints().size(), static_cast<qsizetype>(StripChart::MAX_DRAWN_POINTS));
}

TEST(StripChart, LimitBandsSpanTheChartAndAnOpenBoundReachesTheAxis) {
    StripChart chart;
    chart.beginWatch({"Motor current", ""}, "/dev/x", "1.2", START);
    for (int s = 1; s <= 5; ++s) chart.addReading(320 + s, at(s));
    chart.redraw();
    // There are two entries even without limits, in the order of the arguments of setLimitBands();
    // an empty one means that no band is drawn.
    EXPECT_EQ(chart.drawnBands(),
              (std::vector<std::optional<std::pair<double, double>>>{std::nullopt, std::nullopt}));
    // The readings span only 321 to 325, so the axis has to grow both ways to reach 140 and 400.
    // The second band has no lower bound and is drawn from the bottom of the axis up to 140.
    chart.setLimitBands({300, 400}, {std::nullopt, 140});
    chart.redraw();
    const auto [low, high] = chart.drawnValueRange();
    EXPECT_LE(low, 140) << "the axis takes the limits in";
    EXPECT_GE(high, 400);
    const auto bands = chart.drawnBands();
    ASSERT_EQ(bands.size(), 2u);
    EXPECT_EQ(bands[0], (std::pair<double, double>{300, 400}));
    ASSERT_TRUE(bands[1]);
    EXPECT_EQ(bands[1]->first, low);
    EXPECT_EQ(bands[1]->second, 140);
}

}  // namespace
}  // namespace vornix
