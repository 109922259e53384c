// The sensor poller against the stand-in over a real pty: the first read at once, then one a
// period; what each kind of answer is reported as; and that a report, a newer watch or a stop
// ends a watch at once, with no read of the old one after it.
#include <condition_variable>
#include <mutex>
#include <vector>

#include "common/DeviceTest.h"
#include "device/SensorPoller.h"

namespace vornix::test {
namespace {

using sim::Fault;
using Kind = SensorReading::Kind;

// The reports so far, for the test's thread to wait on.
class Reports {
public:
    // Keeps every report; the watch ends at the `endAfter`th.
    explicit Reports(std::size_t endAfter = SIZE_MAX) : m_endAfter(endAfter) {}
    SensorPoller::Report report() {
        return [this](const SensorReading& reading) {
            std::lock_guard lock(m_mutex);
            m_readings.push_back({reading, Clock::now()});
            m_changed.notify_all();
            return m_readings.size() < m_endAfter;
        };
    }
    bool waitCount(std::size_t count, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_readings.size() >= count; });
    }
    struct Entry {
        SensorReading reading;
        Clock::time_point at;
    };
    std::vector<Entry> all() {
        std::lock_guard lock(m_mutex);
        return m_readings;
    }

private:
    const std::size_t m_endAfter;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Entry> m_readings;
};

class SensorPollerTest : public DeviceTest {
protected:
    std::size_t requestsOf(char letter) const {
        std::size_t n = 0;
        for (const auto& frame : m_sim->received()) n += frame.letter() == letter;
        return n;
    }
};

TEST_F(SensorPollerTest, ReadsAtOnceThenOncePerPeriodUntilTheReportEndsTheWatch) {
    connect();
    m_sim->setIR(512);
    Reports reports(3);
    const auto period = m_device->timing().sensorPollPeriod;
    SensorPoller poller(reports.report());
    const auto started = Clock::now();
    poller.watch(m_device, Sensor::InfraRed);
    ASSERT_TRUE(reports.waitCount(3));
    const auto all = reports.all();
    EXPECT_LT(all[0].at - started, period) << "the first read is not held back a period";
    for (std::size_t i = 1; i < all.size(); ++i)
        EXPECT_GE(all[i].at - all[i - 1].at, period * 9 / 10) << "read " << i;
    for (const auto& entry : all) {
        EXPECT_EQ(entry.reading.kind, Kind::Value);
        EXPECT_EQ(entry.reading.value, 512);
    }
    EXPECT_FALSE(waitFor([&] { return requestsOf('N') > 3; }, 4 * period))
        << "a read after the report ended the watch";
    EXPECT_FALSE(poller.isWatching());
    EXPECT_EQ(requestsOf('N'), 3u);
    EXPECT_EQ(m_events.count(MonitorIREvent), 3u) << "each reading posted as the device posts it";
}

// The link-ending row (no answer: a failed read ends the link) comes last.
TEST_F(SensorPollerTest, ReportsEachKindOfAnswer) {
    connect();
    m_sim->setIR(512);
    m_sim->setReed(1);
    const struct {
        Sensor sensor;
        char letter;
        Fault fault;
        Kind kind;
        std::uint16_t value;
        const char* reply;  // the start of the answer kept for an unreadable one
    } rows[] = {
        {Sensor::InfraRed, 'N', Fault::None, Kind::Value, 512, nullptr},
        {Sensor::Position, 'O', Fault::None, Kind::Value, 1, nullptr},
        {Sensor::InfraRed, 'N', Fault::NonNumeric, Kind::Unreadable, 0, "IR: abc"},
        {Sensor::Position, 'O', Fault::NoContent, Kind::Unreadable, 0, "o,"},
        {Sensor::Position, 'O', Fault::Silent, Kind::NoAnswer, 0, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.letter << " fault " << static_cast<int>(row.fault));
        m_sim->clearFaults();
        m_sim->setFault(row.letter, row.fault);
        Reports reports(1);
        SensorPoller poller(reports.report());
        poller.watch(m_device, row.sensor);
        ASSERT_TRUE(reports.waitCount(1));
        const SensorReading reading = reports.all().front().reading;
        EXPECT_EQ(reading.kind, row.kind);
        if (row.kind == Kind::Value) {
            EXPECT_EQ(reading.value, row.value);
        }
        if (row.reply) {
            ASSERT_TRUE(reading.reply);
            EXPECT_EQ(std::string(reading.reply->begin(), reading.reply->end()).rfind(row.reply, 0),
                      0u);
        } else {
            EXPECT_FALSE(reading.reply);
        }
    }
}

TEST_F(SensorPollerTest, ANewerWatchOrAStopTakesEffectAtOnce) {
    connect();
    m_sim->setIR(512);
    m_sim->setReed(1);
    Reports reports;
    SensorPoller poller(reports.report());
    poller.watch(m_device, Sensor::InfraRed);
    ASSERT_TRUE(reports.waitCount(1));
    // The next read of the old watch is a period away: the new sensor is read now.
    const auto replaced = Clock::now();
    poller.watch(m_device, Sensor::Position);
    ASSERT_TRUE(reports.waitCount(2));
    EXPECT_LT(reports.all()[1].at - replaced, m_device->timing().sensorPollPeriod);
    EXPECT_EQ(reports.all()[1].reading.value, 1);

    poller.stop();
    EXPECT_FALSE(poller.isWatching());
    poller.watch(m_device, Sensor::InfraRed);
    poller.stop();  // before or during its read: either way nothing is reported
    EXPECT_FALSE(waitFor([&] { return reports.all().size() > 2; }, 300ms));
    EXPECT_LE(requestsOf('N'), 2u);
    EXPECT_EQ(requestsOf('O'), 1u);
}

}  // namespace
}  // namespace vornix::test
