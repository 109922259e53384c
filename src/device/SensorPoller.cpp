#include "device/SensorPoller.h"

#include <utility>

#include "device/DeviceManager.h"

namespace vornix {

SensorPoller::SensorPoller(Report report)
    : m_report(std::move(report)),
      m_thread([this](const std::stop_token& stopping) { threadPoll(stopping); }) {}

// The jthread asks its thread to stop, which ends the waits at once, and joins it.
SensorPoller::~SensorPoller() = default;

void SensorPoller::watch(std::shared_ptr<DeviceManager> device, Sensor sensor,
                         std::uint64_t connection) {
    const std::chrono::milliseconds period = device->timing().sensorPollPeriod;
    {
        std::lock_guard lock(m_mutex);
        m_watch = Watch{std::move(device), sensor, connection, period};
        ++m_generation;
    }
    m_changed.notify_all();
}

void SensorPoller::stop() {
    std::shared_ptr<DeviceManager> released;  // let go outside the lock
    {
        std::lock_guard lock(m_mutex);
        if (m_watch) released = std::move(m_watch->device);
        m_watch.reset();
        ++m_generation;
    }
    m_changed.notify_all();
}

bool SensorPoller::isWatching() const {
    std::lock_guard lock(m_mutex);
    return m_watch.has_value();
}

SensorReading SensorPoller::readOnce(DeviceManager& device, Sensor sensor,
                                     std::uint64_t connection) {
    SensorReading reading;
    const std::optional<std::uint16_t> value =
        sensor == Sensor::Position ? device.readReedSensor(connection, &reading.reply)
                                   : device.readIR(connection, &reading.reply);
    if (value) {
        reading.kind = SensorReading::Kind::Value;
        reading.value = *value;
        reading.reply = nullptr;
    } else {
        reading.kind =
            reading.reply ? SensorReading::Kind::Unreadable : SensorReading::Kind::NoAnswer;
    }
    return reading;
}

// Reads with the lock released, so that watch() and stop() never wait for the device; a read
// whose watch was replaced or stopped meanwhile is not reported, and the next one begins at once.
void SensorPoller::threadPoll(const std::stop_token& stopping) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, stopping, [this] { return m_watch.has_value(); });
        if (stopping.stop_requested()) return;
        const std::uint64_t generation = m_generation;
        const std::chrono::milliseconds period = m_watch->period;
        SensorReading reading;
        {
            Watch watch = *m_watch;  // its device is held for the read only
            lock.unlock();
            reading = readOnce(*watch.device, watch.sensor, watch.connection);
        }
        lock.lock();
        if (generation != m_generation) continue;
        if (m_report && !m_report(reading)) {
            m_watch.reset();
            ++m_generation;
            continue;
        }
        m_changed.wait_for(lock, stopping, period, [&] { return generation != m_generation; });
    }
}

}  // namespace vornix
