#include "ui/StripChart.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPen>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "ui/PaletteColours.h"

namespace vornix {

namespace {

// An absent `seconds` means no window: visibleSpan then starts at 0.
struct WindowChoice {
    const char* title;
    std::optional<double> seconds;
};
// The order is also the order of the items in m_windowBox: onWindowChosen and setTimeWindow use
// the box's index on this table, and buildControls preselects index 1, the 30 s that
// m_windowSeconds starts with.
const WindowChoice WINDOW_CHOICES[] = {
    {"10 s", 10.0}, {"30 s", 30.0}, {"60 s", 60.0}, {"All", std::nullopt}};

QString secondsText(double seconds) { return QString::number(seconds, 'f', 1); }

// The largest tick step of 1, 2 or 5 times a power of ten, at least 1 (time in whole seconds,
// values in whole counts), that puts at least `labels` ticks between low and high: enough to
// read a value off, no more than the chart's height has room for.
double niceStep(double low, double high, int labels) {
    const double span = std::max(high - low, 1.0);
    for (double power = std::pow(10.0, std::ceil(std::log10(span))); power >= 1.0; power /= 10.0) {
        for (const double factor : {5.0, 2.0, 1.0}) {
            const double step = factor * power;
            if (std::floor(high / step) - std::ceil(low / step) + 1 >= labels) return step;
        }
    }
    return 1.0;
}

void setNiceTicks(QValueAxis* axis, double low, double high, int labels) {
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0.0);
    axis->setTickInterval(niceStep(low, high, labels));
    axis->setRange(low, high);
}

constexpr int TIME_LABELS = 5;
constexpr int VALUE_LABELS = 3;  // a scale to read a value off, not just one mark

QColor blend(const QColor& a, const QColor& b, double share) {
    return QColor::fromRgbF(static_cast<float>(a.redF() * (1 - share) + b.redF() * share),
                            static_cast<float>(a.greenF() * (1 - share) + b.greenF() * share),
                            static_cast<float>(a.blueF() * (1 - share) + b.blueF() * share));
}

}  // namespace

StripChart::StripChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("stripChart"));
    m_redrawTimer.setInterval(REDRAW_INTERVAL_MS);
    connect(&m_redrawTimer, &QTimer::timeout, this, &StripChart::onRedrawTimer);
    buildControls();
    // Fills the texts and axes for the state without a watch. It also clears the dirty flag left
    // by setting the spin box in buildControls, so the timer stops at its first tick.
    redraw();
}

StripChart::~StripChart() = default;

void StripChart::buildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* controls = new QHBoxLayout;
    auto* windowLabel = new QLabel(QStringLiteral("Time span:"), this);
    m_windowBox = new QComboBox(this);
    m_windowBox->setObjectName(QStringLiteral("chartWindowBox"));
    m_windowBox->setAccessibleName(QStringLiteral("Time shown"));
    for (const WindowChoice& choice : WINDOW_CHOICES)
        m_windowBox->addItem(QString::fromLatin1(choice.title));
    m_windowBox->setCurrentIndex(1);
    windowLabel->setBuddy(m_windowBox);
    connect(m_windowBox, &QComboBox::activated, this, &StripChart::onWindowChosen);

    m_pauseButton = new QPushButton(QStringLiteral("&Pause"), this);
    m_pauseButton->setObjectName(QStringLiteral("chartPauseButton"));
    m_pauseButton->setToolTip(
        QStringLiteral("Hold the chart still; the readings are still recorded"));
    connect(m_pauseButton, &QPushButton::clicked, this, &StripChart::pause);
    m_liveButton = new QPushButton(QStringLiteral("&Live"), this);
    m_liveButton->setObjectName(QStringLiteral("chartLiveButton"));
    m_liveButton->setToolTip(QStringLiteral("Follow the latest readings again"));
    connect(m_liveButton, &QPushButton::clicked, this, &StripChart::goLive);

    auto* yLabel = new QLabel(QStringLiteral("&Y axis:"), this);
    m_yModeBox = new QComboBox(this);
    m_yModeBox->setObjectName(QStringLiteral("chartYModeBox"));
    m_yModeBox->setAccessibleName(QStringLiteral("Y axis"));
    m_yModeBox->addItems({QStringLiteral("Automatic"), QStringLiteral("Fixed")});
    yLabel->setBuddy(m_yModeBox);
    connect(m_yModeBox, &QComboBox::activated, this, &StripChart::onYModeChosen);
    m_yMinBox = new QSpinBox(this);
    m_yMinBox->setObjectName(QStringLiteral("chartYMinBox"));
    m_yMinBox->setAccessibleName(QStringLiteral("Y axis from"));
    m_yMaxBox = new QSpinBox(this);
    m_yMaxBox->setObjectName(QStringLiteral("chartYMaxBox"));
    m_yMaxBox->setAccessibleName(QStringLiteral("Y axis to"));
    for (QSpinBox* box : {m_yMinBox, m_yMaxBox}) {
        box->setRange(0, 65535);  // every value the device sends is 16 bits unsigned
        box->setEnabled(false);
        connect(box, &QSpinBox::valueChanged, this,
                [this] { onYModeChosen(m_yModeBox->currentIndex()); });
    }
    m_yMaxBox->setValue(1023);

    controls->addWidget(windowLabel);
    controls->addWidget(m_windowBox);
    controls->addWidget(m_pauseButton);
    controls->addWidget(m_liveButton);
    controls->addStretch(1);
    controls->addWidget(yLabel);
    controls->addWidget(m_yModeBox);
    controls->addWidget(m_yMinBox);
    controls->addWidget(new QLabel(QStringLiteral("to"), this));
    controls->addWidget(m_yMaxBox);
    layout->addLayout(controls);

    m_shownLabel = new QLabel(this);
    m_shownLabel->setObjectName(QStringLiteral("chartShownLabel"));
    m_sinceStartLabel = new QLabel(this);
    m_sinceStartLabel->setObjectName(QStringLiteral("chartSinceStartLabel"));
    for (QLabel* label : {m_shownLabel, m_sinceStartLabel}) {
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(label);
    }

    m_chart = new QChart;  // owned by the view from setChart on
    m_chart->legend()->hide();
    m_chart->setMargins(QMargins(4, 4, 4, 4));
    m_line = new QLineSeries(m_chart);
    m_chart->addSeries(m_line);
    m_timeAxis = new QValueAxis(m_chart);
    m_timeAxis->setTitleText(QStringLiteral("Time (s)"));
    m_timeAxis->setLabelFormat(QStringLiteral("%.0f"));
    m_valueAxis = new QValueAxis(m_chart);
    m_valueAxis->setLabelFormat(QStringLiteral("%.0f"));
    m_chart->addAxis(m_timeAxis, Qt::AlignBottom);
    m_chart->addAxis(m_valueAxis, Qt::AlignLeft);
    m_line->attachAxis(m_timeAxis);
    m_line->attachAxis(m_valueAxis);
    for (int i = 0; i < MAX_DRAWN_MARKS; ++i) {
        auto* mark = new QLineSeries(m_chart);
        m_chart->addSeries(mark);
        mark->attachAxis(m_timeAxis);
        mark->attachAxis(m_valueAxis);
        m_marks.push_back(mark);
    }

    // The limits' bands: light, behind nothing that matters, one colour each.
    const QColor bandColours[2] = {QColor(0x27, 0xae, 0x60, 0x30), QColor(0x29, 0x80, 0xb9, 0x30)};
    for (int i = 0; i < 2; ++i) {
        auto* band = new QAreaSeries(new QLineSeries(m_chart), new QLineSeries(m_chart));
        band->setParent(m_chart);
        band->setObjectName(i == 0 ? QStringLiteral("currentBand") : QStringLiteral("passEndBand"));
        band->setBrush(bandColours[i]);
        band->setPen(QPen(bandColours[i].darker(150), 1.0, Qt::DotLine));
        m_chart->addSeries(band);
        band->attachAxis(m_timeAxis);
        band->attachAxis(m_valueAxis);
        band->setVisible(false);
        m_bands[i] = band;
    }

    m_view = new QChartView(m_chart, this);
    m_view->setObjectName(QStringLiteral("chartView"));
    m_view->setAccessibleName(QStringLiteral("Chart of the watched value"));
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setMinimumHeight(MIN_CHART_HEIGHT);
    m_view->setFocusPolicy(Qt::NoFocus);  // no keys do anything there: Tab passes it by
    layout->addWidget(m_view, 1);
    applyPalette();
}

// The chart library draws in colours of its own theme: take the window's palette instead, so a
// dark palette gets a dark plot, and keep the line and the marks readable on it.
void StripChart::applyPalette() {
    if (m_chart == nullptr) return;
    // The active colours: the chart stays as it is while the window's content is off.
    const QPalette colours = palette();
    const auto colour = [&](QPalette::ColorRole role) {
        return colours.color(QPalette::Active, role);
    };
    const QColor background = colour(QPalette::Base);
    const QColor text = colour(QPalette::Text);
    m_chart->setBackgroundBrush(background);
    m_chart->setBackgroundPen(QPen(colour(QPalette::Mid)));
    m_chart->setTitleBrush(text);
    for (QValueAxis* axis : {m_timeAxis, m_valueAxis}) {
        axis->setLabelsBrush(text);
        axis->setTitleBrush(text);
        axis->setLinePenColor(blend(background, text, 0.6));
        axis->setGridLineColor(blend(background, text, 0.15));
    }
    QPen linePen(readableOn(colour(QPalette::Highlight), background, GRAPHICS_CONTRAST));
    linePen.setWidthF(2.0);
    m_line->setPen(linePen);
    m_line->setBrush(linePen.color());  // its dots
    QPen markPen(readableOn(QColor(0xc0, 0x39, 0x2b), background, GRAPHICS_CONTRAST));
    markPen.setStyle(Qt::DashLine);
    markPen.setWidthF(1.5);
    for (QLineSeries* mark : m_marks) mark->setPen(markPen);
}

void StripChart::changeEvent(QEvent* event) {
    // A platform theme may set its palette after the window was built, or change it in use.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        applyPalette();
    QWidget::changeEvent(event);
}

void StripChart::beginWatch(WatchQuantity quantity, std::string port, std::string revision,
                            WatchRecord::Clock::time_point start) {
    m_history.begin(std::move(quantity), std::move(port), std::move(revision), start);
    // The frozen right edge counts seconds from the start of the previous watch and has no meaning
    // in the new record.
    m_pausedAt.reset();
    scheduleRedraw();
}

void StripChart::endWatch(std::optional<std::string> interruption) {
    if (WatchRecord* record = m_history.current(); record && interruption)
        record->interrupt(WatchRecord::Clock::now(), std::move(*interruption));
    m_history.end();
    scheduleRedraw();
}

void StripChart::addReading(std::int32_t value, WatchRecord::Clock::time_point when) {
    WatchRecord* record = m_history.current();
    if (record == nullptr) return;
    record->addReading(when, value);
    scheduleRedraw();
}

// The chart marks only the time of the pass end; the peak stays in the record.
void StripChart::addPassEnd(std::int32_t peak, WatchRecord::Clock::time_point when) {
    WatchRecord* record = m_history.current();
    if (record == nullptr) return;
    record->addPassEnd(when, peak);
    scheduleRedraw();
}

void StripChart::setTimeWindow(std::optional<double> seconds) {
    // A new window does not end a pause: the span is then worked out from the same frozen time.
    m_windowSeconds = seconds;
    for (int i = 0; i < m_windowBox->count(); ++i)
        if (WINDOW_CHOICES[i].seconds == seconds) m_windowBox->setCurrentIndex(i);
    scheduleRedraw();
}

void StripChart::onWindowChosen(int index) {
    if (index >= 0 && index < m_windowBox->count()) setTimeWindow(WINDOW_CHOICES[index].seconds);
}

void StripChart::pause() {
    // A second call keeps the first moment; otherwise the held chart would jump to newer readings.
    if (m_pausedAt) return;
    const WatchRecord* record = shownRecord();
    // Without a record the pause is held at 0.0, because an empty m_pausedAt would mean live.
    m_pausedAt = record ? record->latestSeconds() : 0.0;
    scheduleRedraw();
}

void StripChart::goLive() {
    m_pausedAt.reset();
    scheduleRedraw();
}

void StripChart::setFixedYRange(std::optional<std::pair<int, int>> range) {
    m_fixedY = range;
    m_yModeBox->setCurrentIndex(range ? 1 : 0);
    if (range) {
        // Without these blocks each setValue would re-enter this method through valueChanged, with
        // one new bound and one old one.
        const QSignalBlocker minBlock(m_yMinBox);
        const QSignalBlocker maxBlock(m_yMaxBox);
        m_yMinBox->setValue(range->first);
        m_yMaxBox->setValue(range->second);
    }
    m_yMinBox->setEnabled(range.has_value());
    m_yMaxBox->setEnabled(range.has_value());
    scheduleRedraw();
}

void StripChart::onYModeChosen(int index) {
    if (index == 1) {
        setFixedYRange(std::pair{m_yMinBox->value(), m_yMaxBox->value()});
    } else {
        setFixedYRange(std::nullopt);
    }
}

void StripChart::setLimitBands(const LimitRange& current, const LimitRange& passEnd) {
    m_bandRanges[0] = current;
    m_bandRanges[1] = passEnd;
    scheduleRedraw();
}

std::vector<std::optional<std::pair<double, double>>> StripChart::drawnBands() const {
    std::vector<std::optional<std::pair<double, double>>> bands;
    for (const QAreaSeries* band : m_bands) {
        if (!band->isVisible() || band->upperSeries()->count() == 0) {
            bands.emplace_back();
            continue;
        }
        bands.emplace_back(
            std::pair{band->lowerSeries()->at(0).y(), band->upperSeries()->at(0).y()});
    }
    return bands;
}

// The watch running, or when none runs, the last one that finished.
const WatchRecord* StripChart::shownRecord() const {
    if (const WatchRecord* current = m_history.current()) return current;
    return m_history.lastFinished();
}

// The timer runs only while something changed: an idle chart costs nothing, and two redraws are
// always at least one interval apart.
void StripChart::scheduleRedraw() {
    m_dirty = true;
    // A running timer is not started again: that would restart its interval, and readings arriving
    // faster than the interval would put off the redraw without end.
    if (!m_redrawTimer.isActive()) m_redrawTimer.start();
}

void StripChart::onRedrawTimer() {
    // The timer runs on for one tick after a redraw. A change at 0 ms is drawn at 40 ms; if
    // nothing follows, the tick at 80 ms stops the timer, while a change at 50 ms would be drawn
    // by it.
    if (!m_dirty) {
        m_redrawTimer.stop();
        return;
    }
    redraw();
}

void StripChart::redraw() {
    m_dirty = false;
    ++m_redraws;
    m_pauseButton->setEnabled(!isPaused());
    m_liveButton->setEnabled(isPaused());

    const WatchRecord* record = shownRecord();
    const QString unit = record ? QString::fromStdString(record->quantity().unitOrCounts())
                                : QStringLiteral("counts");
    const double rightEdge = m_pausedAt ? *m_pausedAt : record ? record->latestSeconds() : 0.0;
    const TimeSpan span = visibleSpan(rightEdge, m_windowSeconds);

    QList<QPointF> points;
    std::optional<WatchStats> shown;
    if (record) {
        const std::vector<WatchRecord::Reading> readings =
            record->pointsBetween(span.from, span.to, MAX_DRAWN_POINTS);
        points.reserve(static_cast<qsizetype>(readings.size()));
        for (const WatchRecord::Reading& r : readings) points.append(QPointF(r.seconds(), r.value));
        shown = record->between(span.from, span.to);
    }
    m_line->replace(points);

    double low = 0.0;
    double high = 1023.0;
    if (m_fixedY) {
        low = std::min(m_fixedY->first, m_fixedY->second);
        high = std::max(m_fixedY->first, m_fixedY->second);
        if (high <= low) high = low + 1;
    } else if (shown) {
        const double margin = std::max(2.0, 0.08 * (shown->maximum - shown->minimum));
        low = std::max(0.0, std::floor(shown->minimum - margin));
        high = std::ceil(shown->maximum + margin);
    }
    if (!m_fixedY) {
        // The limits are part of what is shown: a reading near one is seen against it.
        for (const LimitRange& range : m_bandRanges) {
            for (const auto& bound : {range.min, range.max}) {
                if (!bound) continue;
                low = std::min(low, std::floor(static_cast<double>(*bound) * 0.95));
                high = std::max(high, std::ceil(static_cast<double>(*bound) * 1.05 + 1));
            }
        }
    }
    setNiceTicks(m_timeAxis, span.from, span.to, TIME_LABELS);
    setNiceTicks(m_valueAxis, low, high, VALUE_LABELS);
    m_valueAxis->setTitleText(unit);
    // A line needs two points; a few readings are shown as dots too.
    m_line->setPointsVisible(points.size() < 60);

    for (int i = 0; i < 2; ++i) {
        const LimitRange& range = m_bandRanges[i];
        QAreaSeries* band = m_bands[i];
        if (!range.min && !range.max) {
            band->setVisible(false);
            continue;
        }
        const double bottom = range.min ? static_cast<double>(*range.min) : low;
        const double top = range.max ? static_cast<double>(*range.max) : high;
        band->lowerSeries()->replace({QPointF(span.from, bottom), QPointF(span.to, bottom)});
        band->upperSeries()->replace({QPointF(span.from, top), QPointF(span.to, top)});
        band->setVisible(true);
    }

    std::size_t used = 0;
    if (record) {
        for (const WatchRecord::PassEnd& end : record->passEnds()) {
            const double t = end.seconds();
            if (t < span.from || t > span.to || used >= m_marks.size()) continue;
            m_marks[used++]->replace(QList<QPointF>{QPointF(t, low), QPointF(t, high)});
        }
    }
    for (std::size_t i = used; i < m_marks.size(); ++i) m_marks[i]->clear();

    QString what;
    if (m_pausedAt) {
        what = QStringLiteral("Shown, paused (%1 to %2 s)")
                   .arg(secondsText(span.from), secondsText(span.to));
    } else if (m_windowSeconds) {
        what = QStringLiteral("Shown (last %1 s)").arg(*m_windowSeconds, 0, 'f', 0);
    } else {
        what = QStringLiteral("Shown (all)");
    }
    m_shownLabel->setText(QStringLiteral("%1: %2").arg(what, statsText(shown, unit)));
    const std::optional<WatchStats> since = record ? record->sinceStart() : std::nullopt;
    m_sinceStartLabel->setText(
        since ? QStringLiteral("Since the watch began (%1 %2): %3")
                    .arg(since->count)
                    .arg(since->count == 1 ? QStringLiteral("reading") : QStringLiteral("readings"),
                         statsText(since, unit))
              : QStringLiteral("Since the watch began: no readings"));
    m_chart->setTitle(
        record ? QStringLiteral("%1 (%2)%3")
                     .arg(QString::fromStdString(record->quantity().name), unit,
                          record->interruption()
                              ? QStringLiteral(", interrupted: %1")
                                    .arg(QString::fromStdString(record->interruption()->reason))
                          : record->isFinished() ? QStringLiteral(", finished")
                                                 : QString())
               : QStringLiteral("No value watched"));
}

QString StripChart::statsText(const std::optional<WatchStats>& stats, const QString& unit) {
    if (!stats) return QStringLiteral("no readings");
    return QStringLiteral("min %1, max %2, mean %3 %4")
        .arg(stats->minimum)
        .arg(stats->maximum)
        .arg(stats->mean, 0, 'f', 1)
        .arg(unit);
}

QList<QPointF> StripChart::drawnPoints() const { return m_line->points(); }

std::vector<double> StripChart::drawnMarks() const {
    std::vector<double> marks;
    // Unused mark lines are empty after redraw. A filled one has two points with the same x, so
    // the first is enough.
    for (const QLineSeries* mark : m_marks)
        if (mark->count() > 0) marks.push_back(mark->at(0).x());
    return marks;
}

std::pair<double, double> StripChart::drawnTimeRange() const {
    return {m_timeAxis->min(), m_timeAxis->max()};
}

std::pair<double, double> StripChart::drawnValueRange() const {
    return {m_valueAxis->min(), m_valueAxis->max()};
}

std::vector<double> StripChart::drawnValueLabels() const {
    std::vector<double> labels;
    const double step = m_valueAxis->tickInterval();
    for (double v = std::ceil(m_valueAxis->min() / step) * step; v <= m_valueAxis->max(); v += step)
        labels.push_back(v);
    return labels;
}

StripChart::DrawnColours StripChart::drawnColours() const {
    return {m_chart->backgroundBrush().color(),
            m_chart->titleBrush().color(),
            {m_timeAxis->labelsBrush().color(), m_valueAxis->labelsBrush().color()},
            m_line->pen().color()};
}

QString StripChart::shownReadout() const { return m_shownLabel->text(); }

QString StripChart::title() const { return m_chart->title(); }

QString StripChart::sinceStartReadout() const { return m_sinceStartLabel->text(); }

}  // namespace vornix
