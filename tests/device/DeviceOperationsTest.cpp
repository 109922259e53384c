// The device operations against the stand-in over a real pty: what goes on the wire, the
// typed results, the events (sender: the DeviceManager) and the one log line of each failure.
#include <functional>
#include <future>

#include "common/DeviceTest.h"

namespace vornix::test {
namespace {

using sim::Fault;

class DeviceOperations : public DeviceTest {};

// The revision is set before connect() because the scan asks for it while it identifies the
// device; set later, the event checked first would carry another value.
TEST_F(DeviceOperations, IdentifiesTheDeviceByItsRevision) {
    m_sim->setRevision("4.7b");
    connect();
    const auto revisions = m_events.all(ReadRevisionEvent);
    // Taken before the explicit readRevision() below, which posts under the same event name; the
    // single record here is therefore the one from the identification.
    ASSERT_EQ(revisions.size(), 1u);
    EXPECT_EQ(revisions[0].payload.stringValue("rev"), "4.7b");
    EXPECT_EQ(revisions[0].sender, m_device.get());
    EXPECT_TRUE(m_device->isConnected());
    EXPECT_EQ(m_device->getConnectionState(), Connected);
    EXPECT_EQ(m_device->getSerialManager()->getPort(), m_sim->portPath());

    EXPECT_EQ(m_device->readRevision(), "4.7b");
    // The identification's own request is not in the list, because connect() clears the received
    // frames once the link has settled. What remains is the one request of the explicit read.
    EXPECT_EQ(requests(), std::vector<std::string>{"B\n\r"});

    // The battery is read right after the identification, not one keep-alive period later.
    const auto connected = *m_events.stateAt(Connected);
    // The search starts at the moment Connected was announced, so a battery event from before it
    // would not count. The limit of 1000 ms is well under the 3 s pause between keep-alive reads,
    // so a battery read left to the next keep-alive would miss it.
    const auto battery = m_events.firstAt(ReadVBattEvent, connected);
    ASSERT_TRUE(battery.has_value());
    EXPECT_LE(msBetween(connected, *battery), 1000.0);
}

// The revision is valid UTF-8 for every caller: valid sequences kept, other bytes and every
// byte of a control character written as \xNN.
TEST_F(DeviceOperations, TheRevisionIsValidUtf8) {
    connect();
    // The first literal is split after \xff because a hex escape takes in every hex digit that
    // follows: written as one, the 1 of 1.2 would become part of the escape. In the rejected rows
    // each byte is escaped separately: C2 9B is well-formed UTF-8 but encodes the control
    // character U+009B, C0 AF is a two-byte form of the slash (2F), ED A0 80 would be U+D800 and
    // F4 90 80 80 would be U+110000.
    const std::pair<const char*, const char*> rows[] = {
        {"1.2", "1.2"},
        {"\xff"
         "1.2",
         "\\xFF1.2"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // é and € kept
        {"4\x01\x7f", "4\\x01\\x7F"},                              // C0 and DEL
        {"4\xc2\x9b", "4\\xC2\\x9B"},                              // C1 control
        {"4\xe2\x82", "4\\xE2\\x82"},                              // cut short
        {"4\xc0\xaf", "4\\xC0\\xAF"},                              // overlong
        {"4\xed\xa0\x80", "4\\xED\\xA0\\x80"},                     // surrogate
        {"4\xf4\x90\x80\x80", "4\\xF4\\x90\\x80\\x80"},            // past U+10FFFF
        {"\xf0\x9f\x99\x82", "\xf0\x9f\x99\x82"},                  // four bytes kept
    };
    for (const auto& [sent, shown] : rows) {
        SCOPED_TRACE(shown);
        m_sim->setRevision(sent);
        // Without this the event from the identification and those of earlier rows would add up,
        // and the size of 1 below would fail from the first row on.
        m_events.clear();
        EXPECT_EQ(m_device->readRevision(), shown);
        const auto posted = m_events.all(ReadRevisionEvent);
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].payload.stringValue("rev"), shown);
    }
}

// The three values differ from one another, so an event that carried the wrong reading would show.
// The requests are compared as one ordered list, which also proves that no read sent anything more
// than its one frame.
TEST_F(DeviceOperations, ReadsBatteryAndSensorsWithTheirEvents) {
    connect();
    m_events.clear();  // the battery read that follows the identification
    m_sim->setBatteryRaw(1332);
    m_sim->setReed(1);
    m_sim->setIR(512);

    EXPECT_EQ(m_device->readVBatt(), 1332);
    EXPECT_TRUE(m_log.contains("DeviceManager ReadVBatt: Success"));
    EXPECT_EQ(m_device->readReedSensor(), 1);
    EXPECT_TRUE(m_log.contains("DeviceManager readReedSensor: Success"));
    EXPECT_EQ(m_device->readIR(), 512);

    const auto battery = m_events.all(ReadVBattEvent);
    ASSERT_EQ(battery.size(), 1u);
    EXPECT_EQ(battery[0].payload.intValue("vbatt"), 1332);
    EXPECT_EQ(battery[0].sender, m_device.get());
    const auto reed = m_events.all(MonitorReedSensorEvent);
    ASSERT_EQ(reed.size(), 1u);
    EXPECT_EQ(reed[0].payload.intValue("value"), 1);
    const auto ir = m_events.all(MonitorIREvent);
    ASSERT_EQ(ir.size(), 1u);
    EXPECT_EQ(ir[0].payload.intValue("value"), 512);
    EXPECT_EQ(ir[0].sender, m_device.get());

    EXPECT_EQ(requests(), (std::vector<std::string>{"V\n\r", "O\n\r", "N\n\r"}));
    // The log shows sent bytes in hex: 56 is V, 0a the line feed and 0d the carriage return.
    EXPECT_TRUE(m_log.contains(" => : 560a0d"));
}

// One failing reply per row: the operation's failure result, its one log line (or none), and
// no event. A reply under another letter is no reply at all: the read runs into its time-out.
// A failed sensor read ends the link (it is the keep-alive while a sensor is watched): the
// next row waits for the scan loop to connect again.
TEST_F(DeviceOperations, FailureRowsOfTheReads) {
    connect();
    constexpr const char* noReply =
        "SerialManager sendWithResponses : Did not get enough responses";
    // A row without a logged text expects no line from DeviceManager at all. The event named here
    // is the one a successful read would post, and its count must not change.
    struct Row {
        char letter;
        Fault fault;
        std::function<bool(DeviceManager&)> failed;
        const char* logged;  // nullptr: no line of the operation's own
        const char* event;
        // A sensor's answer that holds no reading: a missed reading, posted as unreadable,
        // and the link stays. Nothing answered: the link ends.
        const char* unreadable = nullptr;
    };
    // The reads return optionals of different types; these wrappers reduce them to one signature,
    // true when the read gave no value, so that one table can hold them.
    auto revisionFails = [](DeviceManager& d) { return !d.readRevision().has_value(); };
    auto batteryFails = [](DeviceManager& d) { return !d.readVBatt().has_value(); };
    auto reedFails = [](DeviceManager& d) { return !d.readReedSensor().has_value(); };
    auto irFails = [](DeviceManager& d) { return !d.readIR().has_value(); };
    const Row rows[] = {
        {'B', Fault::WrongLetter, revisionFails, noReply, ReadRevisionEvent},
        {'B', Fault::NoContent, revisionFails, "DeviceManager readRevision: No response content",
         ReadRevisionEvent},
        {'V', Fault::WrongLetter, batteryFails, noReply, ReadVBattEvent},
        {'V', Fault::NoContent, batteryFails, "DeviceManager ReadVBatt: No response content",
         ReadVBattEvent},
        {'V', Fault::NonNumeric, batteryFails,
         "DeviceManager ReadVBatt: Non numeric response content", ReadVBattEvent},
        {'V', Fault::NoSeparator, batteryFails,
         "SerialManager sendWithResponses : Invalid frame received", ReadVBattEvent},
        {'O', Fault::WrongLetter, reedFails, noReply, MonitorReedSensorEvent},
        {'O', Fault::NoContent, reedFails, "DeviceManager readReedSensor: No response content",
         MonitorReedSensorEvent, "o,"},
        {'O', Fault::NonNumeric, reedFails,
         "DeviceManager readReedSensor: Non numeric response content", MonitorReedSensorEvent,
         "o,abc"},
        {'N', Fault::WrongLetter, irFails, nullptr, MonitorIREvent, "n,"},  // "n,<value>"
        {'N', Fault::NoContent, irFails, nullptr, MonitorIREvent, "IR: "},
        {'N', Fault::NonNumeric, irFails, nullptr, MonitorIREvent, "IR: abc"},
        {'N', Fault::NoSeparator, irFails, nullptr, MonitorIREvent},  // "IR1332": fails the check
    };
    // The default value is the clock's epoch, so the first row accepts the Connected that
    // connect() already waited for. Once a sensor read has ended the link, this holds the start of
    // that read, and an older Connected no longer satisfies the wait.
    Clock::time_point lastLoss{};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.letter << " fault " << static_cast<int>(row.fault));
        // The previous row's fault goes before the wait, since a reconnection has to identify the
        // device and read its battery with ordinary replies. The new fault is set once that
        // battery read is over, so it meets the row's own read.
        m_sim->clearFaults();
        ASSERT_TRUE(m_events.waitSettledConnection(10s, lastLoss)) << "not connected again";
        m_sim->setFault(row.letter, row.fault);
        m_log.clear();
        // Events are counted against this value, not cleared, because the wait at the top of the
        // next row still needs the recorded Connected and the battery read after it when the link
        // has stayed up.
        const auto before = m_events.count(row.event);
        const auto at = Clock::now();
        EXPECT_TRUE(row.failed(*m_device));
        // The three counts are taken as soon as the read returns. The checks further down may wait
        // for seconds, and a scan that reconnects in that time posts events and may log lines of
        // its own.
        const auto loggedRow = row.logged ? m_log.count(row.logged) : 0u;
        const auto ownLines = m_log.count("DeviceManager");
        const auto events = m_events.count(row.event);

        // rfind with position 0 tests whether the text starts with the prefix. For V with
        // NoSeparator the expected line starts with SerialManager, so the row wants that line once
        // and no line from DeviceManager; for V with NoContent the expected line is itself the one
        // DeviceManager line.
        const bool ownLine = row.logged && std::string(row.logged).rfind("DeviceManager", 0) == 0;
        if (row.logged) {
            EXPECT_EQ(loggedRow, 1u);
        }
        EXPECT_EQ(ownLines, ownLine ? 1u : 0u) << "one line per failure";
        EXPECT_EQ(events, before);
        const bool sensor = row.letter == 'O' || row.letter == 'N';
        std::vector<EventRecorder::Record> unreadable;
        for (const auto& r : m_events.all(MonitorUnreadableEvent)) {
            if (r.at >= at) unreadable.push_back(r);
        }
        if (row.unreadable) {
            ASSERT_EQ(unreadable.size(), 1u);
            EXPECT_EQ(unreadable[0].payload.stringValue("reply").rfind(row.unreadable, 0), 0u)
                << unreadable[0].payload.stringValue("reply");
            EXPECT_FALSE(m_events.waitState(Scanning, 1500ms, at))
                << "an answer without a reading ended the link";
        } else if (sensor) {
            EXPECT_TRUE(unreadable.empty());
            EXPECT_TRUE(m_events.waitState(Scanning, 5s, at))
                << "the link outlived a failed sensor read";
            // Makes the next row wait for a Connected announced after this loss; otherwise the old
            // announcement would satisfy it at once and the row would run while the link is down.
            lastLoss = at;
        } else {
            // A failed revision or battery read leaves the link up. This looks at the states
            // recorded so far and does not wait for a late one.
            EXPECT_FALSE(m_events.stateAt(Scanning, at).has_value());
        }
    }
}

TEST_F(DeviceOperations, SilenceFailsAfterTheTimeOut) {
    connect();
    // The battery read that follows the identification has already posted a ReadVBattEvent, which
    // would break the count of 0 at the end.
    m_events.clear();
    m_sim->setSilentFor("V");
    const auto start = Clock::now();
    EXPECT_FALSE(m_device->readVBatt().has_value());
    const double elapsed = msBetween(start, Clock::now());
    const auto reply = static_cast<double>(m_timing.replyTimeout.count());
    // The lower bound shows that the read really waited for the reply time and did not give up
    // early; the upper bound leaves 1.5 s for a loaded machine. The time-out is reported by
    // SerialManager alone, so the caller's failure adds no second line.
    EXPECT_GE(elapsed, reply - 10.0);
    EXPECT_LE(elapsed, reply + 1500.0);
    EXPECT_EQ(m_log.count("SerialManager sendWithResponses : Did not get enough responses"), 1u);
    EXPECT_FALSE(m_log.contains("DeviceManager"));
    EXPECT_EQ(m_events.count(ReadVBattEvent), 0u);
}

// Replies the stand-in would never make by itself, pushed while the read waits: the numeric
// test's white space, sign and trailing text, and its range. A number outside 0..65535 (a
// negative one included) is no reading; 65535 is a reading like any other.
TEST_F(DeviceOperations, NumericTestOfTheBatteryReply) {
    connect();
    m_sim->setSilentFor("V");
    struct Case {
        const char* reply;
        std::optional<std::uint16_t> expected;
        const char* logged;
    };
    const char* const outOfRange = "DeviceManager ReadVBatt: Value out of range";
    // The numbers out of range are ones that a plain cut to 16 bits would turn into believable
    // readings: -1 would become 65535, 70000 would become 4464 and 65536 would become 0. The
    // reading ends at the first character that is not a digit, so 12abc gives 12, while a lone
    // sign has no digits and counts as non-numeric.
    const Case cases[] = {
        {"v,1332", 1332, "DeviceManager ReadVBatt: Success"},
        {"v, 12", 12, "DeviceManager ReadVBatt: Success"},
        {"v,+12", 12, "DeviceManager ReadVBatt: Success"},
        {"v,12 ", 12, "DeviceManager ReadVBatt: Success"},
        {"v,12abc", 12, "DeviceManager ReadVBatt: Success"},
        {"v,65535", 65535, "DeviceManager ReadVBatt: Success"},
        {"v,-1", std::nullopt, outOfRange},
        {"v,70000", std::nullopt, outOfRange},
        {"v,65536", std::nullopt, outOfRange},
        {"v,abc", std::nullopt, "DeviceManager ReadVBatt: Non numeric response content"},
        {"v,+", std::nullopt, "DeviceManager ReadVBatt: Non numeric response content"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        m_events.clear();
        // waitForRequest must see this case's request; one left over from the case before would
        // let the reply go out too early.
        m_sim->clearReceived();
        m_log.clear();
        // The read blocks until its reply comes, so it runs on a second thread while this one
        // plays the device. The async policy matters: a deferred call would not start before
        // get(), and the wait for the request would run out first.
        auto reading = std::async(std::launch::async, [&] { return m_device->readVBatt(); });
        // The reply may be pushed only after the request has arrived, because an exchange empties
        // the port before it sends and would discard a frame that came earlier. If this assertion
        // ends the test, the future's destructor still waits for the read to finish.
        ASSERT_TRUE(m_sim->waitForRequest('V', 2s).has_value());
        ASSERT_TRUE(m_sim->sendFrame(c.reply));
        EXPECT_EQ(reading.get(), c.expected);
        EXPECT_EQ(m_log.count(c.logged), 1u);
        ASSERT_EQ(m_events.count(ReadVBattEvent), c.expected ? 1u : 0u);
        if (c.expected) {
            EXPECT_EQ(m_events.all(ReadVBattEvent)[0].payload.intValue("vbatt"), *c.expected);
        }
    }
}

// A settings read takes each reply by the same test: " 80", "+80" and "80 " are 80, while one
// number out of range leaves the record incomplete.
TEST_F(DeviceOperations, NumericTestOfTheSettingsReplies) {
    connect();
    m_sim->setSilentFor("G");
    const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
        {"s, 80", 80},
        {"s,80 ", 80},
        {"s,+80", 80},
        {"s,-1", std::nullopt},
        {"s,65536", std::nullopt},
    };
    for (const auto& [speed, expected] : cases) {
        SCOPED_TRACE(speed);
        m_sim->clearReceived();
        auto reading = std::async(std::launch::async, [&] { return m_device->readSettings(); });
        ASSERT_TRUE(m_sim->waitForRequest('G', 2s).has_value());
        // The other five replies are valid in every case, so the outcome depends on the speed
        // alone. With 65536 six frames arrive and the wait is satisfied, yet the record stays
        // without a speed and the whole read gives no value.
        for (const char* frame : {"c,250", "i,40", "r,3", "l,2", speed, "t,90"}) {
            ASSERT_TRUE(m_sim->sendFrame(frame));
        }
        const auto settings = reading.get();
        ASSERT_EQ(settings.has_value(), expected.has_value());
        if (expected) {
            EXPECT_EQ(settings->getMotorSpeed(), *expected);
        }
    }
}

TEST_F(DeviceOperations, SavesSendTheDigitsAndCheckTheEcho) {
    connect();
    struct Row {
        // A call through a member pointer cannot use default arguments, so the second parameter,
        // left out in the direct calls, is part of the type here and is passed as 0.
        bool (DeviceManager::*save)(std::uint16_t, std::uint64_t);
        std::uint16_t value;
        const char* wire;
        const char* prefix;
        std::function<std::uint16_t(const sim::Settings&)> stored;
    };
    const Row rows[] = {
        {&DeviceManager::saveCurrentLimit, 150, "C150\n\r", "DeviceManager SaveCurrentLimit: ",
         [](const sim::Settings& s) { return s.currThreshold; }},
        {&DeviceManager::saveIR, 41, "I41\n\r",
         "DeviceManager SaveIR: ", [](const sim::Settings& s) { return s.minIRDetection; }},
        {&DeviceManager::savePositiveRotation, 7, "R7\n\r", "DeviceManager SavePositiveRotation: ",
         [](const sim::Settings& s) { return s.posRotation; }},
        {&DeviceManager::saveNegativeRotation, 8, "L8\n\r", "DeviceManager SaveNegativeRotation: ",
         [](const sim::Settings& s) { return s.negRotation; }},
        {&DeviceManager::saveMotorSpeed, 150, "S150\n\r",
         "DeviceManager SaveMotorSpeed: ", [](const sim::Settings& s) { return s.motorSpeed; }},
        {&DeviceManager::saveCycleTimeout, 0, "T0\n\r", "DeviceManager SaveCycleTimeout: ",
         [](const sim::Settings& s) { return s.cycleTimeoutMins; }},
        {&DeviceManager::saveCycleTimeout, 65535, "T65535\n\r", "DeviceManager SaveCycleTimeout: ",
         [](const sim::Settings& s) { return s.cycleTimeoutMins; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.wire);
        m_sim->clearReceived();
        m_log.clear();
        EXPECT_TRUE((m_device.get()->*row.save)(row.value, 0));
        EXPECT_EQ(requests(), std::vector<std::string>{row.wire});
        EXPECT_EQ(row.stored(m_sim->settings()), row.value);
        EXPECT_EQ(m_log.count(std::string(row.prefix) + "Success"), 1u);
    }
    m_log.clear();
    EXPECT_TRUE(m_device->saveCurrentLimit(150));
    // The same frame in hex: 43 is C, 31 35 30 are the digits 1, 5 and 0, then line feed and
    // carriage return. The value travels as decimal text, not as a binary number.
    EXPECT_TRUE(m_log.contains(" => : 433135300a0d"));
}

TEST_F(DeviceOperations, FailureRowsOfTheSaves) {
    connect();
    struct Row {
        Fault fault;
        const char* logged;
    };
    const Row rows[] = {
        // "v,80" is no answer to a save: the save waits for its own letter until its time-out.
        {Fault::WrongLetter, "SerialManager sendWithResponses : Did not get enough responses"},
        {Fault::NoContent, "DeviceManager SaveMotorSpeed: No response content"},
        {Fault::NonNumeric, "DeviceManager SaveMotorSpeed: Non numeric response content"},
        {Fault::WrongEcho, "DeviceManager SaveMotorSpeed: Did not return saved value"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.logged);
        m_sim->clearFaults();
        m_sim->setFault('S', row.fault);
        m_log.clear();
        EXPECT_FALSE(m_device->saveMotorSpeed(80));
        EXPECT_EQ(m_log.count(row.logged), 1u);
        // Equal counts mean that whatever DeviceManager logged came from this save. With the limit
        // of one line below, WrongLetter gives 0 and 0, since its line is SerialManager's, and the
        // other three rows give 1 and 1.
        EXPECT_EQ(m_log.count("DeviceManager"), m_log.count("DeviceManager SaveMotorSpeed: "));
        EXPECT_LE(m_log.count("DeviceManager"), 1u);
    }
    m_sim->clearFaults();
    // Complete silence fails in the same way as an answer under another letter: one line from
    // SerialManager when the time runs out, and none from the save.
    m_sim->setSilentFor("I");
    m_log.clear();
    EXPECT_FALSE(m_device->saveIR(40));
    EXPECT_EQ(m_log.count("SerialManager sendWithResponses : Did not get enough responses"), 1u);
    EXPECT_FALSE(m_log.contains("DeviceManager"));
}

// The echo confirms a save only when its content is the very digits of the value sent
// (leading zeros allowed): pushed while the save waits, as the stand-in echoes what it stored.
// The echo of a save is read by the numeric test too, and confirms only the value itself: a
// number that differs (its low 16 bits the same, or out of range) did not return the value.
TEST_F(DeviceOperations, EchoMustBeTheValueSent) {
    connect();
    m_sim->setSilentFor("S");
    const char* const success = "DeviceManager SaveMotorSpeed: Success";
    const char* const differs = "DeviceManager SaveMotorSpeed: Did not return saved value";
    const char* const notNumeric = "DeviceManager SaveMotorSpeed: Non numeric response content";
    // The echo is compared as a number, read in decimal: 0150 is 150, not octal 104, and 150.0 is
    // read up to the point. The comparison comes before any cut to 16 bits: 65686 is 150 + 65536
    // and -65386 is 150 - 65536, so both share their low 16 bits with 150 and still do not confirm
    // the save.
    const std::pair<const char*, const char*> cases[] = {
        {"s,150", success},         {"s,0150", success},
        {"s,000000150", success},   {"s, 150", success},
        {"s,+150", success},        {"s,150 ", success},
        {"s,150abc", success},      {"s,150.0", success},
        {"s,65686", differs},  // 150 + 65536
        {"s,-65386", differs},      {"s,-150", differs},
        {"s,151", differs},         {"s,1500", differs},
        {"s,99999999999", differs}, {"s,abc", notNumeric},
        {"s,+", notNumeric},        {"s,", "DeviceManager SaveMotorSpeed: No response content"},
    };
    for (const auto& [echo, logged] : cases) {
        SCOPED_TRACE(echo);
        m_sim->clearReceived();
        m_log.clear();
        auto saving = std::async(std::launch::async, [&] { return m_device->saveMotorSpeed(150); });
        ASSERT_TRUE(m_sim->waitForRequest('S', 2s).has_value());
        ASSERT_TRUE(m_sim->sendFrame(echo));
        // The expected result follows from the expected line: true just for the success text. The
        // conversion to std::string makes this a comparison of the text; two plain pointers would
        // be compared by address.
        EXPECT_EQ(saving.get(), std::string(logged) == success);
        EXPECT_EQ(m_log.count(logged), 1u);
        // Together with the count above, this shows that the save logged the expected line and no
        // other, for instance no Success after a mismatch.
        EXPECT_EQ(m_log.count("DeviceManager SaveMotorSpeed: "), 1u);
    }
}

TEST_F(DeviceOperations, ReadsTheSixSettingsInAnyOrder) {
    connect();
    // The values are in the order current limit, IR, positive rotation, negative rotation, speed,
    // time-out. All six differ, so two fields swapped by a mistake in matching letters would show
    // in the comparison.
    m_sim->setSettings({250, 40, 3, 2, 80, 90});
    // Each letter stands for one reply frame, sent in this order. The read has to place a value by
    // its letter, not by its position.
    for (const char* order : {"slctir", "cirlst", "tslric"}) {
        SCOPED_TRACE(order);
        m_sim->setSettingsOrder(order);
        const auto settings = m_device->readSettings();
        ASSERT_TRUE(settings.has_value());
        EXPECT_EQ(*settings, SettingsData(250, 40, 3, 2, 80, 90));
    }
    // One G per read: the six values come from a single request, not from six.
    EXPECT_EQ(requests(), std::vector<std::string>(3, "G\n\r"));
}

TEST_F(DeviceOperations, SettingsReadFailures) {
    connect();
    // Six frames, but "i" missing and "t" twice: the record is incomplete.
    m_sim->setSettingsOrder("slcttr");
    // Six frames are enough to end the wait, so this fails on the content of the record and
    // DeviceManager logs it. A count of frames alone would have accepted the repeated t in place
    // of the missing i.
    EXPECT_FALSE(m_device->readSettings().has_value());
    EXPECT_EQ(m_log.count("DeviceManager readSettings: Invalid results received"), 1u);

    m_log.clear();
    // The complete order is restored first, so that the second failure comes from the fault and
    // not from a missing letter.
    m_sim->setSettingsOrder("slctir");
    m_sim->setFault('G', Fault::NonNumeric);
    EXPECT_FALSE(m_device->readSettings().has_value());
    EXPECT_EQ(m_log.count("DeviceManager readSettings: Invalid results received"), 1u);
}

// Six replies are awaited for six reply times, not one.
TEST_F(DeviceOperations, FiveOfSixRepliesFailAfterSixReplyTimes) {
    connect();
    // The r reply is left out, so the sixth frame does not come and the read has to run into its
    // time-out.
    m_sim->setSettingsOrder("slcti");
    const auto start = Clock::now();
    EXPECT_FALSE(m_device->readSettings().has_value());
    const double elapsed = msBetween(start, Clock::now());
    const auto six = 6.0 * static_cast<double>(m_timing.replyTimeout.count());
    EXPECT_GE(elapsed, six - 10.0);
    EXPECT_LE(elapsed, six + 1500.0);
    // The five replies did arrive and were logged, but the read ended in SerialManager's time-out.
    // That is why the line about invalid results, which belongs to a full set of six, must be
    // absent.
    EXPECT_EQ(m_log.count(" <= RESPONSE : "), 5u);
    EXPECT_EQ(m_log.count("SerialManager sendWithResponses : Did not get enough responses"), 1u);
    EXPECT_FALSE(m_log.contains("DeviceManager readSettings"));

    // The five frames left behind are emptied out before the next exchange sends.
    m_sim->setBatteryRaw(1200);
    // Success here shows that the leftover settings frames were neither taken for the battery
    // reply nor in its way.
    EXPECT_EQ(m_device->readVBatt(), 1200);
}

TEST_F(DeviceOperations, MotorTestBecomesMonitorEvents) {
    connect();
    m_sim->setMotorPace(10ms, 3);
    m_device->startMotorMonitoring();
    ASSERT_TRUE(m_sim->waitForRequest('M', 2s).has_value());
    EXPECT_EQ(requests(), std::vector<std::string>{"M\n\r"});
    // Waiting for the second done event first makes the count of readings final, since that frame
    // is the last of the test run.
    ASSERT_TRUE(waitFor([&] { return m_events.count(MonitorMotorDoneEvent) == 2; }));
    EXPECT_EQ(m_events.count(MonitorMotorEvent), 6u);
    for (const auto& e : m_events.all(MonitorMotorEvent)) EXPECT_EQ(e.sender, m_device.get());
    EXPECT_EQ(m_log.count(" <= MONITOR : IMEAS: "), 6u);
}

// The frames are pushed without a request, so they arrive outside any exchange and are handled on
// another thread; each row therefore waits for its event or its log line. IMEAS needs the space
// after its colon, as IMEAS:350 is reported as non-numeric, while MX is read with or without one.
TEST_F(DeviceOperations, MonitorFrameReadings) {
    connect();
    struct Row {
        const char* frame;
        const char* event;  // nullptr: the message below instead
        std::int64_t value;
        // Rows that expect no event and give no text of their own get this line; only the out of
        // range row names another. Their value field is not looked at.
        const char* logged = "DeviceManager onMonitorFrameReceived: Non numeric response content";
    };
    const Row rows[] = {
        {"IMEAS: 350", MonitorMotorEvent, 350},
        {"IMEAS:  +350x", MonitorMotorEvent, 350},
        {"IMEAS: -1", nullptr, 0, "DeviceManager onMonitorFrameReceived: Value out of range"},
        {"IMEAS:350", nullptr, 0},
        {"MX:120", MonitorMotorDoneEvent, 120},
        {"MX: 120", MonitorMotorDoneEvent, 120},
        {"MX", nullptr, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.frame);
        m_events.clear();
        m_log.clear();
        ASSERT_TRUE(m_sim->sendFrame(row.frame));
        if (row.event) {
            ASSERT_TRUE(waitFor([&] { return m_events.count(row.event) == 1; }));
            EXPECT_EQ(m_events.all(row.event)[0].payload.intValue("value"), row.value);
        } else {
            ASSERT_TRUE(waitFor([&] { return m_log.contains(row.logged); }));
            // The log line is awaited first, because checking at once would find no event merely
            // because the frame had not been handled yet.
            EXPECT_EQ(m_events.count(MonitorMotorEvent) + m_events.count(MonitorMotorDoneEvent),
                      0u);
        }
    }
}

TEST_F(DeviceOperations, SaveAndExitSendsZWithoutWaiting) {
    connect();
    const auto start = Clock::now();
    EXPECT_TRUE(m_device->saveAndExit());
    EXPECT_LT(msBetween(start, Clock::now()), 500.0);
    ASSERT_TRUE(m_sim->waitForRequest('Z', 2s).has_value());
    EXPECT_EQ(requests(), std::vector<std::string>{"Z\n\r"});
    // The stand-in records a request before it obeys it.
    EXPECT_TRUE(waitFor([&] { return m_sim->saveCount() == 1; }));
}

// Without an identified device every operation fails at once, with one line saying why.
TEST(DeviceWithoutPort, EveryOperationFailsAtOnce) {
    LogCapture log;
    // With an empty port list the scan has nothing to try and ends by itself, so
    // waitUntilStopped() succeeds without a stop(). From then on no scan thread can add lines to
    // the log counted below.
    auto device = DeviceManager::create(std::vector<std::string>{}, testTiming());
    ASSERT_TRUE(device->waitUntilStopped(10s));
    EXPECT_EQ(device->getConnectionNumber(), 0u);
    // Each entry returns true on success, whatever the operation's own return type, so the loop
    // can expect false throughout.
    const std::function<bool(DeviceManager&)> operations[] = {
        [](DeviceManager& d) { return d.readRevision().has_value(); },
        [](DeviceManager& d) { return d.readVBatt().has_value(); },
        [](DeviceManager& d) { return d.readSettings().has_value(); },
        [](DeviceManager& d) { return d.saveCurrentLimit(1); },
        [](DeviceManager& d) { return d.saveIR(1); },
        [](DeviceManager& d) { return d.savePositiveRotation(1); },
        [](DeviceManager& d) { return d.saveNegativeRotation(1); },
        [](DeviceManager& d) { return d.saveMotorSpeed(1); },
        [](DeviceManager& d) { return d.saveCycleTimeout(1); },
        [](DeviceManager& d) { return d.saveAndExit(); },
        [](DeviceManager& d) { return d.readReedSensor().has_value(); },
        [](DeviceManager& d) { return d.readIR().has_value(); },
        [](DeviceManager& d) { return d.startMotorMonitoring(); },
        [](DeviceManager& d) { return d.readVBatt(1).has_value(); },
    };
    for (std::size_t i = 0; i < std::size(operations); ++i) {
        SCOPED_TRACE(i);
        log.clear();
        const auto start = Clock::now();
        EXPECT_FALSE(operations[i](*device));
        // Far below a reply time-out or a connection attempt: the operation must refuse before it
        // waits for anything.
        EXPECT_LT(msBetween(start, Clock::now()), 200.0);
        EXPECT_EQ(log.count(" : No identified device"), 1u);
        // The total is checked as well as the one expected text, so a second line with any other
        // wording fails the test.
        EXPECT_EQ(log.lines().size(), 1u);
    }
}

// The recorder exists before the device so that it hears the scan too. The scan is then stopped
// and waited for before the records are cleared; otherwise it could announce a state of its own
// among the calls made here.
TEST(DeviceConnectionState, AnnouncesOnlyChanges) {
    EventRecorder events;
    auto device = DeviceManager::create(std::vector<std::string>{}, testTiming());
    device->stop();
    ASSERT_TRUE(device->waitUntilStopped(10s));
    events.clear();

    device->setConnectionState(Disconnected);  // unchanged from the scan's last report
    EXPECT_EQ(events.count(ConnStateChangedEvent), 0u);
    for (int i = 0; i < 5; ++i) device->setConnectionState(Connected);
    // Five identical calls give one announcement: the first changes the state and the other four
    // find it already set.
    ASSERT_EQ(events.states(), std::vector<ConnectionState>{Connected});
    EXPECT_EQ(events.all(ConnStateChangedEvent)[0].sender, device.get());
    EXPECT_EQ(device->getConnectionState(), Connected);
}

}  // namespace
}  // namespace vornix::test
