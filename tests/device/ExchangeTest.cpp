// The exchange against the stand-in: how incoming frames are sorted (monitor, awaited reply,
// surplus), the reply check, the lock that makes requests strictly sequential, and the time-out.
#include <functional>
#include <future>

#include "common/DeviceTest.h"

namespace vornix::test {
namespace {

class Exchange : public DeviceTest {
protected:
    SerialManager& exchange() { return *m_device->getSerialManager(); }
};

TEST_F(Exchange, ReturnsAsSoonAsTheLastReplyIsIn) {
    connect();
    m_sim->setBatteryRaw(1332);
    m_sim->setReplyDelay(250ms);
    const auto start = Clock::now();
    const auto replies = exchange().sendWithResponses(READ_V_BATT_REQ, nullptr, 0, 1, 1000);
    const double elapsed = msBetween(start, Clock::now());
    ASSERT_TRUE(replies.ok());
    ASSERT_EQ(replies->size(), 1u);
    EXPECT_EQ(std::string(replies->front()->begin(), replies->front()->end()), "v,1332\n\r");
    EXPECT_GE(elapsed, 240.0);
    EXPECT_LT(elapsed, 900.0);

    // Nothing awaited: no wait at all, an empty list.
    const auto none = exchange().sendWithResponses(READ_V_BATT_REQ, nullptr, 0, 0, 1000);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
}

TEST_F(Exchange, MonitorFrameDuringASettingsReadIsNoReply) {
    connect();
    m_sim->setReplyDelay(300ms);
    auto reading = std::async(std::launch::async, [&] { return m_device->readSettings(); });
    ASSERT_TRUE(m_sim->waitForRequest('G', 2s).has_value());
    ASSERT_TRUE(m_sim->sendFrame("IMEAS: 350"));
    const auto settings = reading.get();
    ASSERT_TRUE(settings.has_value()) << "the monitor frame must not take a reply's place";
    EXPECT_EQ(*settings, SettingsData(250, 40, 3, 2, 80, 90));
    const auto motor = m_events.all(MonitorMotorEvent);
    ASSERT_EQ(motor.size(), 1u);
    EXPECT_EQ(motor[0].payload.intValue("value"), 350);
    EXPECT_EQ(m_log.count(" <= MONITOR : IMEAS: 350\n\r"), 1u);
    EXPECT_EQ(m_log.count(" <= RESPONSE : "), 6u);
}

// A reply under the awaited letter that fails the check stays in the response list, which is
// then full: every later frame is surplus until the next exchange empties the list.
TEST_F(Exchange, InvalidReplyThenSurplusFrames) {
    connect();
    m_sim->setSilentFor("V");
    auto reading = std::async(std::launch::async, [&] { return m_device->readVBatt(); });
    ASSERT_TRUE(m_sim->waitForRequest('V', 2s).has_value());
    ASSERT_TRUE(m_sim->sendFrame("v1332"));
    EXPECT_FALSE(reading.get().has_value());
    EXPECT_EQ(m_log.count("SerialManager sendWithResponses : Invalid frame received"), 1u);
    EXPECT_FALSE(m_log.contains("DeviceManager ReadVBatt"));

    struct Surplus {
        const char* frame;
        const char* logged;
    };
    for (const auto& s :
         {Surplus{"v,7", " <= UNSOLICITED : v,7\n\r"},
          Surplus{"hello", "Unsolicited incoming frame : Misformed frame received"},
          // Passes the reply check (":" at byte 2) but is not well formed.
          Surplus{"IR: 12", "Unsolicited incoming frame : Misformed frame received"},
          // Not ASCII, so not well formed although its bytes have the form.
          Surplus{"v,\xe9", "Unsolicited incoming frame : Misformed frame received"}}) {
        SCOPED_TRACE(s.frame);
        m_log.clear();
        ASSERT_TRUE(m_sim->sendFrame(s.frame));
        EXPECT_TRUE(waitFor([&] { return m_log.contains(s.logged); }, 3s));
        EXPECT_FALSE(m_log.contains(" <= RESPONSE"));
    }

    // The next exchange empties the list before it sends.
    m_sim->clearFaults();
    m_sim->setBatteryRaw(1300);
    EXPECT_EQ(m_device->readVBatt(), 1300);
}

// A failed exchange says in its error how it ended: never written (no such connection held),
// written but unanswered, or answered with a reply that fails the check.
TEST_F(Exchange, AFailedExchangeSaysHowItEnded) {
    connect();
    m_sim->setSilentFor("V");
    const std::uint64_t gone = exchange().getIdentifiedConnection() + 1;

    const auto notSent = exchange().sendWithResponses(READ_V_BATT_REQ, nullptr, 0, 1, 1000, gone);
    ASSERT_FALSE(notSent.ok());
    EXPECT_EQ(exchangeOutcome(notSent.error()), ExchangeOutcome::NotSent);
    EXPECT_EQ(notSent.message(), "the request was not sent");
    const auto notWritten = exchange().sendWithoutResponse(TEST_MOTOR_REQ, nullptr, 0, gone);
    ASSERT_FALSE(notWritten.ok());
    EXPECT_EQ(exchangeOutcome(notWritten.error()), ExchangeOutcome::NotSent);
    EXPECT_FALSE(m_sim->waitForRequest('V', 200ms).has_value()) << "a refused request was written";

    const auto unanswered = exchange().sendWithResponses(READ_V_BATT_REQ, nullptr, 0, 1, 300);
    ASSERT_FALSE(unanswered.ok());
    EXPECT_EQ(exchangeOutcome(unanswered.error()), ExchangeOutcome::NoAnswer);
    EXPECT_EQ(unanswered.message(), "did not get enough responses");

    m_sim->clearReceived();
    auto reading = std::async(std::launch::async, [&] {
        return exchange().sendWithResponses(READ_V_BATT_REQ, nullptr, 0, 1, 3000);
    });
    ASSERT_TRUE(m_sim->waitForRequest('V', 2s).has_value());
    ASSERT_TRUE(m_sim->sendFrame("v1332"));
    const auto malformed = reading.get();
    ASSERT_FALSE(malformed.ok());
    EXPECT_EQ(exchangeOutcome(malformed.error()), ExchangeOutcome::Malformed);
    EXPECT_EQ(malformed.message(), "invalid frame received");
}

// The infra-red reading's own form passes the reply check when it is awaited.
TEST_F(Exchange, CollectedIrReplyPassesTheReplyCheck) {
    connect();
    m_sim->setSilentFor("N");
    auto reading = std::async(std::launch::async, [&] { return m_device->readIR(); });
    ASSERT_TRUE(m_sim->waitForRequest('N', 2s).has_value());
    ASSERT_TRUE(m_sim->sendFrame("IR: 12"));
    EXPECT_EQ(reading.get(), 12);
    EXPECT_FALSE(m_log.contains("Invalid frame received"));
}

// A frame under a letter the request does not await is surplus, whatever it looks like: the
// request still gets its own answer, which the stand-in sends after the stray frame.
TEST_F(Exchange, RepliesBelongToTheirRequest) {
    connect();
    m_sim->setBatteryRaw(1332);
    m_sim->setReed(1);
    m_sim->setIR(512);
    m_sim->setReplyDelay(m_timing.replyTimeout / 2);  // room for the stray frame first
    struct Row {
        char request;
        const char* stray;
        std::function<bool(DeviceManager&)> answered;
        const char* logged;
    };
    const Row rows[] = {
        {'V', "s,150", [](DeviceManager& d) { return d.readVBatt() == 1332; },
         " <= UNSOLICITED : s,150\n\r"},
        {'S', "v,150", [](DeviceManager& d) { return d.saveMotorSpeed(150); },
         " <= UNSOLICITED : v,150\n\r"},
        {'B', "v,1", [](DeviceManager& d) { return d.readRevision() == "1.2"; },
         " <= UNSOLICITED : v,1\n\r"},
        {'O', "IR: 12", [](DeviceManager& d) { return d.readReedSensor() == 1; },
         "Unsolicited incoming frame : Misformed frame received"},
        {'N', "o,1", [](DeviceManager& d) { return d.readIR() == 512; },
         " <= UNSOLICITED : o,1\n\r"},
        {'G', "v,1332",
         [](DeviceManager& d) { return d.readSettings() == SettingsData(250, 40, 3, 2, 150, 90); },
         " <= UNSOLICITED : v,1332\n\r"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stray);
        m_sim->clearReceived();
        m_log.clear();
        auto answered = std::async(std::launch::async, [&] { return row.answered(*m_device); });
        ASSERT_TRUE(m_sim->waitForRequest(row.request, 2s).has_value());
        ASSERT_TRUE(m_sim->sendFrame(row.stray));
        EXPECT_TRUE(answered.get());
        EXPECT_EQ(m_log.count(row.logged), 1u);
    }
    EXPECT_EQ(m_device->getConnectionState(), Connected);
}

// A battery reply that comes after its read gave up answers nothing that follows: not the
// save sent next, nor the revision read after it.
TEST_F(Exchange, ALateBatteryReplyAnswersNoLaterRequest) {
    connect();
    m_sim->setBatteryRaw(1332);
    m_sim->setReplyDelayFor('V', m_timing.replyTimeout * 13 / 10);  // after the read gave up
    EXPECT_FALSE(m_device->readVBatt().has_value());
    EXPECT_TRUE(m_device->saveMotorSpeed(151));
    EXPECT_EQ(m_log.count(" <= UNSOLICITED : v,1332\n\r"), 1u);
    EXPECT_EQ(m_sim->settings().motorSpeed, 151);
    EXPECT_EQ(m_device->readRevision(), "1.2");
}

TEST_F(Exchange, FrameBetweenExchangesIsDiscardedByTheNext) {
    connect();
    m_sim->setBatteryRaw(1332);
    EXPECT_EQ(m_device->readVBatt(), 1332);
    ASSERT_TRUE(m_sim->sendFrame("v,9"));
    ASSERT_TRUE(waitFor([&] { return m_log.contains(" <= RESPONSE : v,9\n\r"); }, 3s));
    EXPECT_EQ(m_device->readVBatt(), 1332) << "a stale frame was taken as the reply";
}

TEST_F(Exchange, RequestsWaitForTheExchangeUnderWay) {
    connect();
    const auto delay = m_timing.replyTimeout / 2;
    const auto delayMs = static_cast<double>(delay.count());
    m_sim->setReplyDelay(delay);
    auto reading = std::async(std::launch::async, [&] { return m_device->readVBatt(); });
    ASSERT_TRUE(m_sim->waitForRequest('V', 2s).has_value());
    const auto start = Clock::now();
    m_device->startMotorMonitoring();  // no reply awaited, but only after the lock holder
    EXPECT_GE(msBetween(start, Clock::now()), delayMs * 0.8);
    EXPECT_TRUE(m_log.contains(" <= RESPONSE : v,")) << "M was sent before the reply was in";
    EXPECT_TRUE(reading.get().has_value());
    ASSERT_TRUE(m_sim->waitForRequest('M', 2s).has_value());
    const auto frames = m_sim->received();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_GE(msBetween(frames[0].at, frames[1].at), delayMs * 0.9);
}

// Two threads asking at once: each gets its own reply, none is lost or swapped.
TEST_F(Exchange, ConcurrentRequestsAreStrictlySequential) {
    connect();
    m_sim->setBatteryRaw(1332);
    m_sim->setReed(1);
    auto battery = std::async(std::launch::async, [&] {
        int good = 0;
        for (int i = 0; i < 20; ++i) good += m_device->readVBatt() == 1332 ? 1 : 0;
        return good;
    });
    int reedGood = 0;
    for (int i = 0; i < 20; ++i) reedGood += m_device->readReedSensor() == 1 ? 1 : 0;
    EXPECT_EQ(battery.get(), 20);
    EXPECT_EQ(reedGood, 20);
    EXPECT_FALSE(m_log.contains("UNSOLICITED"));
}

}  // namespace
}  // namespace vornix::test
