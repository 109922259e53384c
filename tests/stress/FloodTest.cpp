// Hostile line conditions during exchanges: garbage and unsolicited frames flooding the line,
// replies trickled one byte at a time, and a 1 MiB line with no line feed. Exchanges either
// succeed or fail with their clear result; a save never reports success for a value the
// device did not store; once the line is quiet again everything works.
#include <random>

#include "StressSupport.h"

namespace vornix::test {
namespace {

// Writes unasked output to the stand-in's line from a thread of its own until destroyed.
class LineFlood {
public:
    LineFlood(sim::SimulatedDevice& sim, std::function<std::string(std::mt19937&)> next)
        : m_thread([this, &sim, next = std::move(next)] {
              std::mt19937 random(7);
              while (m_running) {
                  sim.sendRaw(next(random));
                  ++m_chunks;
                  std::this_thread::sleep_for(2ms);
              }
          }) {}
    ~LineFlood() {
        m_running = false;
        m_thread.join();
    }
    LineFlood(const LineFlood&) = delete;
    LineFlood& operator=(const LineFlood&) = delete;
    int chunks() const { return m_chunks; }

private:
    std::atomic<bool> m_running{true};
    std::atomic<int> m_chunks{0};
    std::thread m_thread;
};

std::string garbage(std::mt19937& random) {
    std::string bytes(static_cast<std::size_t>(random() % 40 + 1), '\0');
    for (char& c : bytes) c = static_cast<char>(random() % 256);
    return bytes;
}

// Well-formed replies no exchange of the test asks for (values it never saves), monitor frames
// and an infra-red reply, as a confused device might send them.
std::string unsolicited(std::mt19937& random) {
    static const char* frames[] = {"v,1\n\r",      "c,999\n\r", "s,999\n\r",
                                   "IMEAS: 5\n\r", "MX:9\n\r",  "b,0.0\n\r",
                                   "IR: 3\n\r",    "o,1\n\r",   "z,\n\r"};
    return frames[random() % std::size(frames)];
}

// Saves (and battery reads) while `flood` writes, until it has written at least 300 chunks:
// every save reported as confirmed holds on the device.
void saveThroughFlood(StandInConnection& link, const LineFlood& flood) {
    int confirmed = 0, rounds = 0;
    const int minChunks = 300 / STRESS_SCALE_DIVISOR;
    for (; rounds < 20 || flood.chunks() < minChunks; ++rounds) {
        const auto value = static_cast<std::uint16_t>(100 + rounds % 800);
        if (link.device().saveMotorSpeed(value)) {
            ++confirmed;
            EXPECT_EQ(link.sim().settings().motorSpeed, value)
                << "save of " << value << " reported success the device did not confirm";
        }
        link.device().readVBatt();  // any result; it must only come back within its time-out
    }
    std::printf("flood: %d of %d saves confirmed, %d chunks written\n", confirmed, rounds,
                flood.chunks());
}

// Ends whatever half line a flood left and waits until the read thread has sorted it and a
// marker behind it, then empties the response list: a stray frame that arrived during the next
// exchange would be taken for its reply, as the protocol has it.
bool quietLine(StandInConnection& link, const LogCapture& log) {
    link.sim().sendRaw("\n\r");
    link.sim().sendFrame("z,quiet");
    const bool sorted = waitFor([&] { return log.contains("z,quiet"); }, 10s);
    link.device().clean();
    return sorted;
}

// The stand-in and the log of one case; most cases start from a quiet connection.
class Flood : public ::testing::Test {
protected:
    // Connected with the battery at 1332 and the keep-alive off: a flooded keep-alive read
    // would count the device as lost and reconnect; the test's exchanges are what is under test.
    void connectQuietly() {
        ASSERT_TRUE(link.connectSettled());
        link.device().enableKeepaliveCheck(false);
        link.sim().setBatteryRaw(1332);
    }

    LogCapture log{echoLog()};
    StandInConnection link;
};

struct FloodCase {
    const char* name;
    std::string (*next)(std::mt19937& random);
    bool wellFormed;  // frames the read thread sorts (and logs as unsolicited), not garbage
};

const FloodCase FLOODS[] = {
    {"Garbage", garbage, false},
    {"UnsolicitedFrames", unsolicited, true},
};

void PrintTo(const FloodCase& flood, std::ostream* out) { *out << flood.name; }

class FloodDuringExchanges : public Flood, public ::testing::WithParamInterface<FloodCase> {};

TEST_P(FloodDuringExchanges, NeverConfirmsAnUnsavedValueAndTheLinkWorksOnceQuiet) {
    const FloodCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(connectQuietly());
    {
        LineFlood flood(link.sim(), c.next);
        saveThroughFlood(link, flood);
        if (c.wellFormed) link.device().readSettings();
    }
    if (c.wellFormed) {
        EXPECT_GT(link.events().count(MonitorMotorEvent), 0u)
            << "monitor frames reach the device model during exchanges";
        EXPECT_GT(log.count(" <= UNSOLICITED : "), 0u);
    }
    ASSERT_TRUE(quietLine(link, log));
    EXPECT_TRUE(link.device().saveMotorSpeed(77)) << "the link works once the line is quiet";
    EXPECT_EQ(link.sim().settings().motorSpeed, 77);
    EXPECT_EQ(link.device().readVBatt(), 1332);
    if (c.wellFormed) {
        EXPECT_EQ(link.device().getConnectionState(), Connected);
    }
}

INSTANTIATE_TEST_SUITE_P(Floods, FloodDuringExchanges, ::testing::ValuesIn(FLOODS),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(Flood, RepliesTrickledByteByByteArriveWithinTheTimeOut) {
    link.sim().setTrickle(3ms);
    ASSERT_TRUE(link.connect());
    const auto settings = link.device().readSettings();
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->getCurrThreshold(), link.sim().settings().currThreshold);
    EXPECT_TRUE(link.device().saveCycleTimeout(65535));
    EXPECT_EQ(link.sim().settings().cycleTimeoutMins, 65535);
    EXPECT_TRUE(link.device().readIR().has_value());
}

TEST_F(Flood, AReplyTrickledPastTheTimeOutFailsClearlyAndTheNextExchangeWorks) {
    ASSERT_NO_FATAL_FAILURE(connectQuietly());
    // "v,1332" LF CR is 8 bytes: at 200 ms a byte it needs 1.6 s, past the 1 s time-out.
    link.sim().setTrickle(200ms);
    log.clear();
    EXPECT_FALSE(link.device().readVBatt().has_value());
    EXPECT_TRUE(log.contains("SerialManager sendWithResponses : Did not get enough responses"));
    link.sim().setTrickle(0ms);
    // The late reply lands in the response list after its exchange gave up; the next exchange
    // empties the list first and gets its own reply.
    EXPECT_TRUE(waitFor([&] { return log.contains(" <= RESPONSE : v,1332"); }, 5s));
    EXPECT_EQ(link.device().readVBatt(), 1332);
}

TEST_F(Flood, AMebibyteLineWithoutLineFeedIsDroppedAndTheLinkRecovers) {
    ASSERT_NO_FATAL_FAILURE(connectQuietly());
    const std::size_t descriptors = openDescriptors();
    ASSERT_TRUE(link.sim().sendRaw(std::string(1024 * 1024, 'v')));
    ASSERT_TRUE(link.sim().sendRaw("\n\r"));
    EXPECT_TRUE(waitFor([&] { return log.contains("Frame too long"); }, 30s));
    // On a loaded machine the first read behind a mebibyte may take longer than a reply is
    // allowed; the link then ends and the device is found again. It must come back and answer.
    EXPECT_TRUE(waitFor(
        [&] { return link.device().isConnected() && link.device().readVBatt() == 1332; }, 30s));
    EXPECT_EQ(log.count("Frame too long"), 1u) << "one line for the whole over-long line";
    EXPECT_EQ(link.device().getConnectionState(), Connected);
    EXPECT_EQ(openDescriptors(), descriptors);
}

}  // namespace
}  // namespace vornix::test
