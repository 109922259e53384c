// The end-of-line judgement of a motor test in the window: "Load limits…" in the monitoring
// row takes a limits file, the chart draws the limits as bands, and a motor test that runs to
// its end is shown PASS or FAIL (with the limit it broke) beside the chart. Main thread only;
// a child of the window tools, its widgets children of the panels they sit in.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "device/MotorLimits.h"
#include "support/Result.h"

class QLabel;
class QPushButton;

namespace vornix {

class MasterViewController;
class StripChart;

class MotorTestVerdict : public QObject {
    Q_OBJECT
public:
    MotorTestVerdict(MasterViewController& controller, StripChart& chart, QObject* parent);

    // Takes the limits in `path` (no dialog); absent on success, else why the file was refused
    // (the limits held before stay).
    Result<void> loadLimitsFrom(const QString& path);
    const std::optional<MotorLimits>& limits() const { return m_limits; }
    // "PASS", "FAIL: ...", "Motor test running…", "Not judged: ..." (a test cut short), or empty
    // while no test was judged.
    QString verdictText() const;

private:
    void onLoadClicked();
    void onWatchChanged(int item);
    void onReading(std::int32_t value);
    void onPassEnd(std::int32_t value);
    void endUnjudged(const QString& why);
    enum class Look { Plain, Fail };
    void showVerdict(const QString& text, Look look);

    std::optional<MotorLimits> m_limits;
    bool m_watchingMotor = false;
    bool m_judging = false;  // a test with limits runs and its verdict is still to come
    MotorTestRecorder m_recorder;
    QPointer<MasterViewController> m_controller;
    QPointer<StripChart> m_chart;
    QPointer<QPushButton> m_loadButton;  // owned by the monitoring row
    QPointer<QLabel> m_verdictLabel;     // owned by the chart's box
};

}  // namespace vornix
