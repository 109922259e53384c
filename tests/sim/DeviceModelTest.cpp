// The stand-in's device model without a pty: request lines in, the exact reply bytes out, with
// the faults, the configuration mode, the motor test's schedule and the simulated readings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/DeviceModel.h"
#include "sim/SensorReadings.h"

namespace vornix::sim {
namespace {

using namespace std::chrono_literals;
using Clock = DeviceModel::Clock;
using Frames = std::vector<std::string>;

const Clock::time_point kStart{};

// The default device (c 250, i 40, r 3, l 2, s 80, t 90; revision 1.2; settings read in the
// order s l c t i r) with fixed readings.
DeviceModel fixedDevice() {
    DeviceModel model(Options{}, kStart);
    model.setBatteryRaw(1332);
    model.setReed(1);
    model.setIR(512);
    return model;
}

// What the device writes for one request line, as its thread would after the delay.
Frames exchange(DeviceModel& model, const std::string& text, Clock::time_point now = kStart) {
    const auto request = model.accept(text);
    if (!request) return {};
    return model.answer(*request, now).frames;
}

const Frames kSettingsRead = {"s,80\n\r", "l,2\n\r",  "c,250\n\r",
                              "t,90\n\r", "i,40\n\r", "r,3\n\r"};

TEST(DeviceModel, AnswersEachRequestWithItsExactFrames) {
    const struct {
        const char* request;
        Frames replies;
    } table[] = {
        {"B", {"b,1.2\n\r"}},
        {"V", {"v,1332\n\r"}},
        {"O", {"o,1\n\r"}},
        {"N", {"IR: 512\n\r"}},
        {"G", kSettingsRead},
        {"C150", {"c,150\n\r"}},
        {"I7", {"i,7\n\r"}},
        {"R5", {"r,5\n\r"}},
        {"L0", {"l,0\n\r"}},
        {"S150", {"s,150\n\r"}},
        {"T135", {"t,135\n\r"}},
        // The device keeps the low 16 bits of the leading number and echoes what it kept.
        {"S70000", {"s,4464\n\r"}},
        {"S-1", {"s,65535\n\r"}},
        {"S12abc", {"s,12\n\r"}},
        // No number, no answer; no answer to the motor test, Z, or a letter it does not know.
        {"S", {}},
        {"Sabc", {}},
        {"M", {}},
        {"Z", {}},
        {"X", {}},
        {"b", {}},
        {"", {}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.request);
        DeviceModel model = fixedDevice();
        EXPECT_EQ(exchange(model, row.request), row.replies);
    }
}

TEST(DeviceModel, SavesAreKeptAndReadBack) {
    DeviceModel model = fixedDevice();
    for (const char* save : {"C150", "I7", "R5", "L0", "S70000", "T135"}) exchange(model, save);
    const Settings expected{150, 7, 5, 0, 4464, 135};
    EXPECT_EQ(model.settings(), expected);
    EXPECT_EQ(exchange(model, "G"),
              (Frames{"s,4464\n\r", "l,0\n\r", "c,150\n\r", "t,135\n\r", "i,7\n\r", "r,5\n\r"}));
}

TEST(DeviceModel, SettingsOrderMayLeaveOutRepeatOrNameNoSetting) {
    const struct {
        const char* order;
        Frames replies;
    } table[] = {
        {"cirlst", {"c,250\n\r", "i,40\n\r", "r,3\n\r", "l,2\n\r", "s,80\n\r", "t,90\n\r"}},
        {"cirls", {"c,250\n\r", "i,40\n\r", "r,3\n\r", "l,2\n\r", "s,80\n\r"}},
        {"cc", {"c,250\n\r", "c,250\n\r"}},
        {"x", {"x,0\n\r"}},
        {"", {}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.order);
        DeviceModel model = fixedDevice();
        model.setSettingsOrder(row.order);
        EXPECT_EQ(exchange(model, "G"), row.replies);
    }
}

// Each fault reaches the letter it was set for, every frame of a settings read, and only the
// answer: a save under a wrong echo keeps the value sent.
TEST(DeviceModel, FaultsChangeTheAnswersOfTheirLetterOnly) {
    const struct {
        char letter;
        Fault fault;
        const char* request;
        Frames replies;
    } table[] = {
        {'S', Fault::WrongEcho, "S150", {"s,151\n\r"}},
        {'S', Fault::WrongLetter, "S150", {"v,150\n\r"}},
        {'C', Fault::NonNumeric, "C150", {"c,abc\n\r"}},
        {'T', Fault::SwappedTerminator, "T90", {"t,90\r\n"}},
        {'V', Fault::WrongLetter, "V", {"b,1332\n\r"}},
        {'V', Fault::Silent, "V", {}},
        {'B', Fault::WrongEcho, "B", {"b,1.2\n\r"}},  // a text is not a number
        {'B', Fault::WrongLetter, "B", {"v,1.2\n\r"}},
        {'O', Fault::NoContent, "O", {"o,\n\r"}},
        {'N', Fault::WrongLetter, "N", {"n,512\n\r"}},
        {'N', Fault::NoSeparator, "N", {"IR512\n\r"}},
        {'N', Fault::WrongEcho, "N", {"IR: 513\n\r"}},
        {'G',
         Fault::NoSeparator,
         "G",
         {"s80\n\r", "l2\n\r", "c250\n\r", "t90\n\r", "i40\n\r", "r3\n\r"}},
        {'G',
         Fault::WrongEcho,
         "G",
         {"s,81\n\r", "l,3\n\r", "c,251\n\r", "t,91\n\r", "i,41\n\r", "r,4\n\r"}},
        {'G', Fault::Silent, "G", {}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.request);
        DeviceModel model = fixedDevice();
        model.setFault(row.letter, row.fault);
        EXPECT_EQ(exchange(model, row.request), row.replies);
        if (row.letter == 'V') {
            EXPECT_EQ(exchange(model, "B"), Frames{"b,1.2\n\r"});
        } else {
            EXPECT_EQ(exchange(model, "V"), Frames{"v,1332\n\r"});
        }
        model.setFault(row.letter, Fault::None);
        EXPECT_FALSE(exchange(model, row.request).empty()) << "the fault is lifted";
    }
    DeviceModel model = fixedDevice();
    model.setFault('S', Fault::WrongEcho);
    exchange(model, "S150");
    EXPECT_EQ(model.settings().motorSpeed, 150);
}

TEST(DeviceModel, DelaysAddUpPerLetterAndClearFaultsEndsThem) {
    DeviceModel model = fixedDevice();
    model.setReplyDelay(100ms);
    model.setReplyDelayFor('G', 250ms);
    model.setFault('V', Fault::WrongLetter);
    EXPECT_EQ(model.accept("G")->delay, 350ms);
    EXPECT_EQ(model.accept("V")->delay, 100ms);
    EXPECT_EQ(model.accept("V")->fault, Fault::WrongLetter);
    model.clearFaults();
    EXPECT_EQ(model.accept("G")->delay, 0ms);
    EXPECT_EQ(model.accept("V")->fault, Fault::None);
}

TEST(DeviceModel, MutedAnswersNothingButStillObeys) {
    DeviceModel model = fixedDevice();
    model.setMuted(true);
    EXPECT_EQ(exchange(model, "S150"), Frames{});
    EXPECT_EQ(model.settings().motorSpeed, 150);
    exchange(model, "M");
    ASSERT_TRUE(model.motorDue());
    EXPECT_FALSE(model.motorFrame());
    model.setMuted(false);
    EXPECT_EQ(exchange(model, "B"), Frames{"b,1.2\n\r"});
    EXPECT_TRUE(model.motorFrame()) << "the schedule moved on while muted";
}

// After Z the device has saved and is deaf until the tool opens the port again: a close then an
// open, or the line coming back after a hang-up.
TEST(DeviceModel, SaveAndExitLeavesConfigurationModeUntilThePortIsOpenedAgain) {
    DeviceModel model = fixedDevice();
    exchange(model, "S150");
    const auto request = model.accept("Z");
    ASSERT_TRUE(request);
    const auto answer = model.answer(*request, kStart);
    EXPECT_TRUE(answer.frames.empty());
    ASSERT_TRUE(answer.saved);
    EXPECT_EQ(answer.saved->motorSpeed, 150);
    EXPECT_EQ(model.saveCount(), 1);
    EXPECT_FALSE(model.inConfiguration());
    EXPECT_FALSE(model.accept("V"));

    model.toolOpenedPort();  // an open without a close before it: still the same session
    EXPECT_FALSE(model.inConfiguration());
    model.toolClosedPort();
    model.toolOpenedPort();
    EXPECT_TRUE(model.inConfiguration());
    EXPECT_EQ(exchange(model, "V"), Frames{"v,1332\n\r"});

    exchange(model, "Z");
    model.toolClosedPort();
    model.replugged();  // a new pty forgets the close
    model.toolOpenedPort();
    EXPECT_FALSE(model.inConfiguration());
    EXPECT_TRUE(model.lineReturned());
    EXPECT_TRUE(model.inConfiguration());
    EXPECT_FALSE(model.lineReturned()) << "already in configuration mode";
    EXPECT_EQ(model.saveCount(), 2);
}

TEST(DeviceModel, MotorTestIsTwoPassesOfSamplesEachEndedByItsPeak) {
    DeviceModel model = fixedDevice();
    model.setMotorPace(10ms, 3);
    EXPECT_FALSE(model.motorDue());
    exchange(model, "M", kStart);
    Frames frames;
    std::vector<Clock::time_point> due;
    while (const auto next = model.motorDue()) {
        due.push_back(*next);
        frames.push_back(model.motorFrame().value_or("none"));
    }
    // The current limit of 250 lets the current settle near 150, a little higher on the way
    // back; each pass ends with its own peak.
    EXPECT_EQ(frames, (Frames{"IMEAS: 77\n\r", "IMEAS: 122\n\r", "IMEAS: 155\n\r", "MX:155\n\r",
                              "IMEAS: 98\n\r", "IMEAS: 132\n\r", "IMEAS: 176\n\r", "MX:176\n\r"}));
    ASSERT_EQ(due.size(), 8u);
    for (std::size_t i = 0; i < due.size(); ++i) EXPECT_EQ(due[i], kStart + 10ms * (i + 1));

    exchange(model, "M");
    exchange(model, "Z");
    EXPECT_FALSE(model.motorDue()) << "Z ends the test";
    model.reenterConfiguration();
    exchange(model, "M");
    model.replugged();
    EXPECT_FALSE(model.motorDue()) << "a pulled cable ends the test";
}

TEST(DeviceModel, AStreamRateTurnsTheMotorTestIntoSamplesAtThatRateUntilTheToolLetsGo) {
    Options options;
    options.streamRate = 1000;
    DeviceModel model(options, kStart);
    exchange(model, "M", kStart);
    // 2,000 frames: past one whole swing of the current and never a pass end.
    for (int i = 0; i < 2000; ++i) {
        const auto due = model.motorDue();
        ASSERT_TRUE(due) << i;
        ASSERT_EQ(*due, kStart + 1ms * (i + 1)) << i;
        const std::string frame = model.motorFrame().value_or("none");
        ASSERT_EQ(frame.rfind("IMEAS: ", 0), 0u) << frame;
        const int current = std::stoi(frame.substr(7));
        ASSERT_TRUE(current >= 250 && current <= 460) << frame;
    }
    model.toolClosedPort();
    EXPECT_FALSE(model.motorDue()) << "nobody reads the stream once the tool closed the port";

    exchange(model, "M");
    exchange(model, "Z");
    EXPECT_FALSE(model.motorDue()) << "Z ends the stream";
    model.reenterConfiguration();
    model.setStreamRate(0);
    exchange(model, "M");
    model.toolClosedPort();
    EXPECT_TRUE(model.motorDue()) << "the two passes go on whoever reads them, as before";
}

TEST(DeviceModel, SimulatedReadingsFollowTheTimeSinceTheStart) {
    const struct {
        std::chrono::milliseconds since;
        unsigned read;
        std::uint16_t battery, reed, infraRed;
    } table[] = {
        {0ms, 1, 1332, 0, 163},    {1999ms, 2, 1332, 0, 508}, {2000ms, 3, 1332, 1, 505},
        {4000ms, 4, 1332, 0, 851}, {30s, 5, 1331, 1, 514},    {3600s, 6, 1212, 0, 160},
        {7200s, 7, 1200, 0, 156},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.since.count());
        EXPECT_EQ(simulatedBattery(row.since), row.battery);
        EXPECT_EQ(simulatedReed(row.since), row.reed);
        EXPECT_EQ(simulatedInfraRed(row.since, row.read), row.infraRed);
    }
    // The model uses them unless a reading is fixed.
    DeviceModel model(Options{}, kStart);
    EXPECT_EQ(exchange(model, "V", kStart + 30s), Frames{"v,1331\n\r"});
    EXPECT_EQ(exchange(model, "O", kStart + 2s), Frames{"o,1\n\r"});
    EXPECT_EQ(exchange(model, "N", kStart), Frames{"IR: 163\n\r"});
}

}  // namespace
}  // namespace vornix::sim
