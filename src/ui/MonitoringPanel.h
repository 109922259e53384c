// The monitoring panel: one live value at a time, chosen in its box: the motor current during
// a motor test (asked first: the motor turns), the position sensor or the infra-red sensor,
// which the device layer's SensorPoller reads once a period while it is chosen. The readings
// themselves come as the device's events, through the controller (showReading, showPassEnd,
// showUnreadable). The motor test ends at its second pass end, or when the device has sent
// nothing for the silence limit. The widgets are the view's, from its interface file.
// Main thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "device/SensorPoller.h"

namespace Ui {
class MasterView;
}  // namespace Ui

class QWidget;

namespace vornix {

class DeviceManager;

class MonitoringPanel : public QObject {
    Q_OBJECT
public:
    // The box's items.
    enum Item : int { None = 0, MotorCurrent = 1, PositionSensor = 2, IRSensor = 3 };
    // A motor test that has sent no monitor frame for this long is taken as ended.
    static constexpr std::chrono::milliseconds MOTOR_TEST_SILENCE_LIMIT{15000};

    // What the panel asks of the connection it watches.
    struct Connection {
        std::function<std::shared_ptr<DeviceManager>()> device;  // null: none
        std::function<std::uint64_t()> number;    // the one shown Connected; 0 while none is
        std::function<bool()> mayStartMotorTest;  // connected, and no device job runs
    };

    MonitoringPanel(Ui::MasterView& ui, QWidget& view, Connection connection,
                    QObject* parent = nullptr);
    ~MonitoringPanel() override;
    MonitoringPanel(const MonitoringPanel&) = delete;
    MonitoringPanel& operator=(const MonitoringPanel&) = delete;

    void setInputsEnabled(bool on);
    // Nothing watched, as if the user had chosen it (a device job is about to run).
    void selectNone();
    // The connection has ended: no sensor is read, a motor test is over (nothing is said).
    void connectionEnded();

    void showReading(std::int32_t value);
    void showPassEnd(std::int32_t peak);
    // A watched sensor answered with nothing readable: "-", said once a watch.
    void showUnreadable(const QString& reply);

    Item watchedItem() const { return m_item; }
    bool isMotorTestRunning() const { return m_motorTestRunning; }
    // The sensor read now: 0 none, 1 position, 2 infra-red.
    int sensorWatched() const;
    bool isPolling() const { return m_poller.isWatching(); }
    void setMotorTestSilenceLimit(std::chrono::milliseconds limit);

Q_SIGNALS:
    void watchChanged(int item);
    void readingShown(std::int32_t value);
    void passEndShown(std::int32_t peak);
    // The user agreed and the test is set up: the controller sends its start.
    void motorTestStarted();
    // The test is over while it ran (its end, its silence, another choice); `line` says how
    // (empty: nothing to say).
    void motorTestEnded(const QString& line);
    void statusLine(const QString& text);

private:
    void onSelectionChanged();
    void askToStartMotorTest();
    void apply(int index);
    void watchSensor(Sensor sensor);
    void stopSensor();
    void endMotorTest(const QString& line);
    void onMotorTestSilent();
    void enableKeepAlive(bool enable);

    Ui::MasterView& m_ui;
    QWidget& m_view;
    Connection m_connection;
    Item m_item = None;             // the item whose watch runs (the box may show another)
    bool m_unreadableSaid = false;  // this watch's unreadable answer is in the status bar
    bool m_motorTestRunning = false;
    bool m_firstPassEnded = false;  // of the motor test under way
    QTimer m_motorTestWatchdog;
    SensorPoller m_poller;  // its thread reads the chosen sensor
};

}  // namespace vornix
