// The readings of one watch of a live value (a sensor, or the motor current during a motor test):
// each reading with its time, the motor test's pass ends, the minimum, maximum and mean over any
// span and since the watch began, and the points a chart needs for a span. Pure data, no Qt:
// the strip chart and the CSV export read it. Main thread only; owned by WatchHistory.
//
// Memory stays bounded on long watches: once `capacity` readings are kept, every second one is
// dropped and from then on only every second new one is kept (and so on, halving again when
// full). The since-the-start figures still count every reading.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vornix {

struct WatchQuantity {
    std::string name;  // "Motor current"
    std::string unit;  // empty when the device's unit is not known: the values are raw counts

    // "counts" when no unit is known.
    std::string unitOrCounts() const { return unit.empty() ? std::string("counts") : unit; }
};

struct WatchStats {
    std::uint64_t count = 0;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    double mean = 0.0;
};

class WatchRecord {
public:
    using Clock = std::chrono::system_clock;
    // 500,000 readings of 16 bytes: 8 MB at most; a motor test of 100,000 samples fits whole.
    static constexpr std::size_t DEFAULT_CAPACITY = 500'000;

    struct Reading {
        std::int64_t micros;  // since the watch began
        std::int32_t value;
        double seconds() const { return static_cast<double>(micros) / 1e6; }
    };
    struct PassEnd {
        std::int64_t micros;
        std::int32_t peak;
        double seconds() const { return static_cast<double>(micros) / 1e6; }
    };

    WatchRecord(WatchQuantity quantity, std::string port, std::string revision,
                Clock::time_point start, std::size_t capacity = DEFAULT_CAPACITY);

    // Readings come in time order; one dated before the last is taken as at the last one's time
    // (the wall clock may step back).
    void addReading(Clock::time_point when, std::int32_t value);
    void addPassEnd(Clock::time_point when, std::int32_t peak);
    void finish() { m_finished = true; }
    // Ended by something other than its own end or the user ("device lost"): finished, and
    // said so with the moment it happened.
    struct Interruption {
        std::int64_t micros;
        std::string reason;
    };
    void interrupt(Clock::time_point when, std::string reason);
    const std::optional<Interruption>& interruption() const { return m_interruption; }

    const WatchQuantity& quantity() const { return m_quantity; }
    const std::string& port() const { return m_port; }
    const std::string& revision() const { return m_revision; }
    Clock::time_point start() const { return m_start; }
    bool isFinished() const { return m_finished; }

    const std::vector<Reading>& readings() const { return m_readings; }
    const std::vector<PassEnd>& passEnds() const { return m_passEnds; }
    // Every reading received, kept or not.
    std::uint64_t receivedCount() const { return m_sinceStart.count; }
    // 1 while every reading is kept; n when only every n-th is.
    std::uint64_t keepEvery() const { return m_keepEvery; }
    // Seconds from the start to the latest reading (0 before the first).
    double latestSeconds() const;

    // Since the watch began, over every reading received; absent before the first.
    std::optional<WatchStats> sinceStart() const;
    // Over the kept readings in [fromSeconds, toSeconds]; absent when none lies there.
    std::optional<WatchStats> between(double fromSeconds, double toSeconds) const;

    // The kept readings in [fromSeconds, toSeconds], at most about `maxPoints`: beyond that the
    // span is cut into maxPoints / 2 equal runs of readings, each given by its lowest and its
    // highest reading in time order, so that spikes stay visible.
    std::vector<Reading> pointsBetween(double fromSeconds, double toSeconds,
                                       std::size_t maxPoints) const;

private:
    std::int64_t microsOf(Clock::time_point when) const;
    void thinOut();

    WatchQuantity m_quantity;
    std::string m_port;
    std::string m_revision;
    Clock::time_point m_start;
    std::size_t m_capacity;
    std::vector<Reading> m_readings;
    std::vector<PassEnd> m_passEnds;
    std::uint64_t m_keepEvery = 1;
    std::int64_t m_latestMicros = 0;
    double m_sum = 0.0;
    WatchStats m_sinceStart;
    bool m_finished = false;
    std::optional<Interruption> m_interruption;
};

// The watch being recorded and the last one that finished: what the chart shows and what can
// be exported.
class WatchHistory {
public:
    // Ends the current watch (if any: it becomes the last finished) and starts a new one.
    WatchRecord& begin(WatchQuantity quantity, std::string port, std::string revision,
                       WatchRecord::Clock::time_point start = WatchRecord::Clock::now());
    void end();

    WatchRecord* current() { return m_current.get(); }
    const WatchRecord* current() const { return m_current.get(); }
    const WatchRecord* lastFinished() const { return m_lastFinished.get(); }

private:
    std::unique_ptr<WatchRecord> m_current;
    std::unique_ptr<WatchRecord> m_lastFinished;
};

// The span a chart shows: the last `windowSeconds` up to `rightEdge` (the latest reading when
// live, the moment of the pause otherwise), never before 0; with no window (all), from 0.
struct TimeSpan {
    double from;
    double to;
};
TimeSpan visibleSpan(double rightEdge, std::optional<double> windowSeconds);

}  // namespace vornix
