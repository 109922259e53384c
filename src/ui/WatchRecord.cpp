/*
 * Records readings and pass ends as microseconds since the start and answers questions about a
 * stretch of time. Running statistics take in each reading, while the stored list is thinned to
 * half whenever it is full, so long watches keep their whole span at a coarser step. Stored times
 * never go backwards, which the binary searches behind between and pointsBetween rely on.
 * WatchHistory moves the current record to the last finished one when it ends.
 */
#include "ui/WatchRecord.h"

#include <algorithm>

namespace vornix {

namespace {

std::int64_t microsFromSeconds(double seconds) { return static_cast<std::int64_t>(seconds * 1e6); }

// The first reading at or after `micros`, and the first after `toMicros`.
template <typename Readings>
auto lowerAt(const Readings& readings, std::int64_t micros) {
    return std::lower_bound(
        readings.begin(), readings.end(), micros,
        [](const WatchRecord::Reading& r, std::int64_t t) { return r.micros < t; });
}
template <typename Readings>
auto upperAt(const Readings& readings, std::int64_t micros) {
    return std::upper_bound(
        readings.begin(), readings.end(), micros,
        [](std::int64_t t, const WatchRecord::Reading& r) { return t < r.micros; });
}

}  // namespace

// The capacity is at least 2 because thinning a single reading would free no room.
WatchRecord::WatchRecord(WatchQuantity quantity, std::string port, std::string revision,
                         Clock::time_point start, std::size_t capacity)
    : m_quantity(std::move(quantity)),
      m_port(std::move(port)),
      m_revision(std::move(revision)),
      m_start(start),
      m_capacity(std::max<std::size_t>(capacity, 2)) {}

std::int64_t WatchRecord::microsOf(Clock::time_point when) const {
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(when - m_start).count();
    // A time before the start or before the latest event is raised to it, which keeps the list
    // sorted: after an event at 5.0 s, one stamped 4.9 s is stored at 5.0 s.
    return std::max<std::int64_t>({micros, 0, m_latestMicros});
}

void WatchRecord::addReading(Clock::time_point when, std::int32_t value) {
    const std::int64_t micros = microsOf(when);
    // The reading's number, counted from 0 over all received readings, decides below whether it is
    // stored; the statistics are updated first, so skipped readings count too.
    const std::uint64_t index = m_sinceStart.count;
    m_latestMicros = micros;

    if (index == 0) {
        m_sinceStart.minimum = m_sinceStart.maximum = value;
    } else {
        m_sinceStart.minimum = std::min(m_sinceStart.minimum, value);
        m_sinceStart.maximum = std::max(m_sinceStart.maximum, value);
    }
    m_sum += value;
    ++m_sinceStart.count;
    m_sinceStart.mean = m_sum / static_cast<double>(m_sinceStart.count);

    if (index % m_keepEvery != 0) return;
    if (m_readings.size() >= m_capacity) {
        thinOut();
        // Thinning doubled the step, so the number is tested again. With capacity 3 and step 1,
        // reading 3 finds 0, 1, 2 stored; 0 and 2 stay, the step becomes 2 and reading 3 is
        // dropped.
        if (index % m_keepEvery != 0) return;
    }
    m_readings.push_back({micros, value});
}

// Keeps the readings at even positions: those whose number is a multiple of the new keepEvery.
void WatchRecord::thinOut() {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_readings.size(); i += 2) m_readings[kept++] = m_readings[i];
    m_readings.resize(kept);
    m_keepEvery *= 2;
}

void WatchRecord::addPassEnd(Clock::time_point when, std::int32_t peak) {
    const std::int64_t micros = microsOf(when);
    m_latestMicros = micros;
    m_passEnds.push_back({micros, peak});
}

double WatchRecord::latestSeconds() const { return static_cast<double>(m_latestMicros) / 1e6; }

std::optional<WatchStats> WatchRecord::sinceStart() const {
    if (m_sinceStart.count == 0) return std::nullopt;
    return m_sinceStart;
}

// Both ends are inclusive. Only stored readings are used, so after thinning the count and extremes
// can differ from sinceStart; an empty or reversed range gives nullopt.
std::optional<WatchStats> WatchRecord::between(double fromSeconds, double toSeconds) const {
    const auto first = lowerAt(m_readings, microsFromSeconds(fromSeconds));
    const auto last = upperAt(m_readings, microsFromSeconds(toSeconds));
    if (first >= last) return std::nullopt;
    WatchStats stats;
    stats.minimum = stats.maximum = first->value;
    double sum = 0.0;
    for (auto it = first; it != last; ++it) {
        stats.minimum = std::min(stats.minimum, it->value);
        stats.maximum = std::max(stats.maximum, it->value);
        sum += it->value;
    }
    stats.count = static_cast<std::uint64_t>(last - first);
    stats.mean = sum / static_cast<double>(stats.count);
    return stats;
}

std::vector<WatchRecord::Reading> WatchRecord::pointsBetween(double fromSeconds, double toSeconds,
                                                             std::size_t maxPoints) const {
    const auto first = lowerAt(m_readings, microsFromSeconds(fromSeconds));
    const auto last = upperAt(m_readings, microsFromSeconds(toSeconds));
    if (first >= last) return {};
    const auto count = static_cast<std::size_t>(last - first);
    if (count <= std::max<std::size_t>(maxPoints, 2)) return {first, last};

    const std::size_t runs = std::max<std::size_t>(maxPoints / 2, 1);
    std::vector<Reading> points;
    points.reserve(2 * runs);
    for (std::size_t run = 0; run < runs; ++run) {
        // Multiplying before dividing spreads the remainder over the runs: 10 readings in 4 runs
        // split at 0, 2, 5, 7 and 10.
        const auto begin = first + static_cast<std::ptrdiff_t>(count * run / runs);
        const auto end = first + static_cast<std::ptrdiff_t>(count * (run + 1) / runs);
        if (begin == end) continue;
        // minmax_element gives the first lowest and the last highest, so a flat run yields its
        // first and last reading. The two are added in time order, or the drawn line would run
        // backwards.
        const auto [low, high] = std::minmax_element(
            begin, end, [](const Reading& a, const Reading& b) { return a.value < b.value; });
        if (low == high) {
            points.push_back(*low);
        } else if (low < high) {
            points.push_back(*low);
            points.push_back(*high);
        } else {
            points.push_back(*high);
            points.push_back(*low);
        }
    }
    return points;
}

WatchRecord& WatchHistory::begin(WatchQuantity quantity, std::string port, std::string revision,
                                 WatchRecord::Clock::time_point start) {
    end();
    m_current = std::make_unique<WatchRecord>(std::move(quantity), std::move(port),
                                              std::move(revision), start);
    return *m_current;
}

void WatchRecord::interrupt(Clock::time_point when, std::string reason) {
    m_interruption = Interruption{std::max(microsOf(when), m_latestMicros), std::move(reason)};
    finish();
}

// Does nothing without a current watch, so begin can call it unconditionally.
void WatchHistory::end() {
    if (!m_current) return;
    m_current->finish();
    // A watch that never got a reading replaces nothing: the last one worth exporting stays.
    if (m_current->receivedCount() > 0) m_lastFinished = std::move(m_current);
    m_current.reset();
}

// The span never starts before 0 and keeps its full width early on: with a 30 s window, a right
// edge of 12 gives 0 to 30, and 45 gives 15 to 45.
TimeSpan visibleSpan(double rightEdge, std::optional<double> windowSeconds) {
    if (!windowSeconds) return {0.0, std::max(rightEdge, 10.0)};
    const double to = std::max(rightEdge, *windowSeconds);
    return {to - *windowSeconds, to};
}

}  // namespace vornix
