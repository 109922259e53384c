// The strip chart of the watched value: the readings over time (seconds since the watch began)
// with the motor test's pass ends marked, a time window (10 s, 30 s, 60 s, all), Pause (the
// recording goes on) and Live, an automatic or fixed Y axis, and readouts of the minimum,
// maximum and mean of what is shown and since the watch began. The only class that knows the
// chart library (Qt Charts): another library later changes this file alone.
// Main thread only; owned by the widget it is added to. It keeps the watches (WatchHistory) it
// draws, so the current and the last finished one can be exported.
#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <vector>

#include "device/MotorLimits.h"
#include "ui/WatchRecord.h"

class QAreaSeries;
class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QLineSeries;
class QPushButton;
class QSpinBox;
class QValueAxis;

namespace vornix {

class StripChart : public QWidget {
    Q_OBJECT
public:
    // At most 25 redraws a second, however fast readings come.
    static constexpr int REDRAW_INTERVAL_MS = 40;
    // The line gets at most this many points (lowest and highest per run of readings beyond).
    static constexpr std::size_t MAX_DRAWN_POINTS = 2000;
    // Pass-end marks drawn at once; older ones outside the span are not drawn anyway.
    static constexpr int MAX_DRAWN_MARKS = 16;
    // The plot keeps room for a readable curve however small the window gets.
    static constexpr int MIN_CHART_HEIGHT = 150;

    explicit StripChart(QWidget* parent = nullptr);
    ~StripChart() override;
    StripChart(const StripChart&) = delete;
    StripChart& operator=(const StripChart&) = delete;

    // A new watch (the current one, if any, becomes the last finished one); the view goes live.
    void beginWatch(WatchQuantity quantity, std::string port, std::string revision,
                    WatchRecord::Clock::time_point start = WatchRecord::Clock::now());
    // With an interruption ("device lost"), the watch is said to be interrupted, not finished.
    void endWatch(std::optional<std::string> interruption = std::nullopt);
    // Ignored while no watch runs.
    void addReading(std::int32_t value,
                    WatchRecord::Clock::time_point when = WatchRecord::Clock::now());
    void addPassEnd(std::int32_t peak,
                    WatchRecord::Clock::time_point when = WatchRecord::Clock::now());
    const WatchHistory& history() const { return m_history; }

    // The view. Window: seconds shown, or absent for all.
    void setTimeWindow(std::optional<double> seconds);
    void pause();
    void goLive();
    bool isPaused() const { return m_pausedAt.has_value(); }
    // Absent: the Y axis follows what is shown.
    void setFixedYRange(std::optional<std::pair<int, int>> range);
    // The motor test's limits, drawn as bands across the chart (an open bound reaches the
    // axis's edge); a range without bounds draws nothing. The automatic Y axis takes them in.
    void setLimitBands(const LimitRange& current, const LimitRange& passEnd);

    // What is drawn, for tests and diagnostics (as of the last redraw).
    QList<QPointF> drawnPoints() const;
    std::vector<double> drawnMarks() const;
    std::pair<double, double> drawnTimeRange() const;
    std::pair<double, double> drawnValueRange() const;
    // The bands as drawn (low, high), current first; absent when not drawn.
    std::vector<std::optional<std::pair<double, double>>> drawnBands() const;
    // The value axis's labels (tick values, lowest first).
    std::vector<double> drawnValueLabels() const;
    struct DrawnColours {
        QColor background;  // of the plot
        QColor title;
        std::vector<QColor> axisLabels;
        QColor line;
    };
    DrawnColours drawnColours() const;
    QString shownReadout() const;
    QString title() const;
    QString sinceStartReadout() const;
    int redrawCount() const { return m_redraws; }

    // "min 40, max 93, mean 66.2 counts", or "no readings".
    static QString statsText(const std::optional<WatchStats>& stats, const QString& unit);

public Q_SLOTS:
    // Draws now (the timer calls it when something changed).
    void redraw();

protected:
    void changeEvent(QEvent* event) override;

private:
    const WatchRecord* shownRecord() const;
    void scheduleRedraw();
    void onRedrawTimer();
    void buildControls();
    void applyPalette();
    void onWindowChosen(int index);
    void onYModeChosen(int index);

    WatchHistory m_history;
    std::optional<double> m_windowSeconds = 30.0;
    std::optional<double> m_pausedAt;  // the right edge while paused
    std::optional<std::pair<int, int>> m_fixedY;
    LimitRange m_bandRanges[2];  // current, pass end
    QTimer m_redrawTimer;
    bool m_dirty = false;
    int m_redraws = 0;

    // Children of this widget (Qt parent tree).
    QChartView* m_view = nullptr;
    QChart* m_chart = nullptr;          // owned by m_view
    QLineSeries* m_line = nullptr;      // owned by m_chart
    std::vector<QLineSeries*> m_marks;  // owned by m_chart
    QAreaSeries* m_bands[2] = {};       // owned by m_chart
    QValueAxis* m_timeAxis = nullptr;   // owned by m_chart
    QValueAxis* m_valueAxis = nullptr;  // owned by m_chart
    QComboBox* m_windowBox = nullptr;
    QPushButton* m_pauseButton = nullptr;
    QPushButton* m_liveButton = nullptr;
    QComboBox* m_yModeBox = nullptr;
    QSpinBox* m_yMinBox = nullptr;
    QSpinBox* m_yMaxBox = nullptr;
    QLabel* m_shownLabel = nullptr;
    QLabel* m_sinceStartLabel = nullptr;
};

}  // namespace vornix
