// Watches one sensor of a connected device: reads it at once, then once a period (the device's
// timing().sensorPollPeriod), on a thread of its own, until told otherwise. Each read goes through
// the device model as any other (its reading or unreadable answer is posted as the usual event, and
// a read the device did not answer counts against the link), and is then handed to the report, when
// one is given. Used by the window's monitoring panel and by the command-line tool's `watch`.
//
// Owner's thread: construct, watch(), stop(), destroy. The poller's thread reads and reports;
// it waits on a condition variable between reads and, while nothing is watched, without a
// time-out. The destructor stops it and joins it (a read under way ends first: at most the
// reply time-out).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "support/FrameBuffer.h"

namespace vornix {

class DeviceManager;

enum class Sensor { Position, InfraRed };

// What one read of a watched sensor gave.
struct SensorReading {
    enum class Kind {
        Value,       // a reading (65535 is one)
        Unreadable,  // the device answered with nothing to read: a missed reading only
        NoAnswer,    // nothing came back, or the request could not be written
    };
    Kind kind = Kind::NoAnswer;
    std::uint16_t value = 0;  // Value only
    FrameBuffer reply;        // Unreadable only: the answer as the device sent it
};

class SensorPoller {
public:
    // Runs on the poller's thread after each read of the current watch; false ends that watch
    // (no further read, not even one already due). It must not call the poller.
    using Report = std::function<bool(const SensorReading&)>;

    explicit SensorPoller(Report report = {});
    ~SensorPoller();
    SensorPoller(const SensorPoller&) = delete;
    SensorPoller& operator=(const SensorPoller&) = delete;

    // Watches `sensor` on `device` from now on, in place of any earlier watch: the first read
    // at once, then one each period. `connection` binds the reads to one connection (0: the
    // one held at each read). Never waits for a read under way; its report is dropped.
    void watch(std::shared_ptr<DeviceManager> device, Sensor sensor, std::uint64_t connection = 0);
    // Ends the watch: no read begins after this, and no report comes of one under way.
    void stop();
    // True from watch() until stop(), a newer watch, or a report that ended it.
    bool isWatching() const;

private:
    struct Watch {
        std::shared_ptr<DeviceManager> device;
        Sensor sensor;
        std::uint64_t connection;
        std::chrono::milliseconds period;
    };

    void threadPoll(const std::stop_token& stopping);
    static SensorReading readOnce(DeviceManager& device, Sensor sensor, std::uint64_t connection);

    const Report m_report;
    mutable std::mutex m_mutex;  // guards m_watch and m_generation; held while a report runs
    std::condition_variable_any m_changed;
    std::optional<Watch> m_watch;
    std::uint64_t m_generation = 0;  // counts watches and stops: a read reports only in its own
    std::jthread m_thread;           // last: started once the fields above exist
};

}  // namespace vornix
