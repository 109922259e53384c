// The monitoring panel's glue: the readings the device posts (the motor current and its pass
// ends, the sensors, an unreadable answer) taken from the posting thread to the panel in
// batches, and the motor test's start on the worker and its end in the window's state.
#include <utility>

#include "device/DeviceManager.h"
#include "link/Globals.h"
#include "support/EventCenter.h"
#include "ui/DeviceWorker.h"
#include "ui/MainThread.h"
#include "ui/MasterViewController.h"

namespace vornix {

void MasterViewController::observeReadings(EventCenter& center) {
    const std::shared_ptr<MasterViewShared> shared = m_shared;
    const auto observe = [&](const char* name, bool passEnd) {
        m_observations.push_back(center.addObserver(
            shared.get(), name,
            [shared, passEnd](const Event& event) { queueReading(*shared, event, passEnd); }));
    };
    observe(MonitorMotorEvent, false);
    observe(MonitorMotorDoneEvent, true);
    observe(MonitorIREvent, false);
    observe(MonitorReedSensorEvent, false);
    m_observations.push_back(center.addObserver(
        shared.get(), MonitorUnreadableEvent,
        [shared](const Event& event) { eventUnreadableReading(*shared, event); }));
}

// Takes the reading and queues its display on the main thread.
void MasterViewController::queueReading(MasterViewShared& shared, const Event& event,
                                        bool passEnd) {
    if (shared.sourceOf(event.sender) == MasterViewShared::Source::Stale) return;
    const auto value = static_cast<std::int32_t>(event.payload.intValue("value"));
    bool first = false;
    {
        std::lock_guard lock(shared.m_readingsMutex);
        shared.m_readings.push_back({passEnd, value});
        first = !std::exchange(shared.m_readingsArmed, true);
    }
    if (first) onMainThread(shared, [](MasterViewController& c) { c.takeReadings(); });
}

void MasterViewController::takeReadings() {
    std::vector<MasterViewShared::PendingReading> readings;
    {
        std::lock_guard lock(m_shared->m_readingsMutex);
        readings.swap(m_shared->m_readings);
        // None came during the pause: the next one queues a call again.
        if (readings.empty()) m_shared->m_readingsArmed = false;
    }
    if (readings.empty()) return;
    for (const MasterViewShared::PendingReading& reading : readings) {
        if (reading.passEnd)
            m_monitoring->showPassEnd(reading.value);
        else
            m_monitoring->showReading(reading.value);
    }
    m_readingsPause.start();
}

void MasterViewController::eventUnreadableReading(MasterViewShared& shared, const Event& event) {
    if (shared.sourceOf(event.sender) == MasterViewShared::Source::Stale) return;
    const QString reply = QString::fromStdString(event.payload.stringValue("reply"));
    onMainThread(shared,
                 [reply](MasterViewController& c) { c.m_monitoring->showUnreadable(reply); });
}

// The command waits for the exchange like any other: sent from the worker.
void MasterViewController::startMotorTest() {
    transition(WindowEvent::MotorTestStarted);
    if (const std::shared_ptr<DeviceManager> mngr = m_shared->currentManager())
        m_worker->run(
            QStringLiteral("Starting the motor test…"),
            [mngr, connection = m_connection] { mngr->startMotorMonitoring(connection); },
            [this] { showStatusLine(QStringLiteral("Motor test running")); });
}

void MasterViewController::onMotorTestEnded(const QString& line) {
    transition(WindowEvent::MotorTestEnded);
    if (!line.isEmpty()) showStatusLine(line);
}

void MasterViewController::setMotorTestSilenceLimit(std::chrono::milliseconds limit) {
    m_monitoring->setMotorTestSilenceLimit(limit);
}

}  // namespace vornix
