// Saves under every fault the stand-in can inject, for each of the six save operations: a save
// reports success only when the device echoed the value sent. The table gives what each fault
// makes of the echo; only an answer that carries the value back may count as confirmed.
#include "StressSupport.h"

namespace vornix::test {
namespace {

struct SaveOperation {
    const char* name;
    char request;
    bool (DeviceManager::*save)(std::uint16_t, std::uint64_t);
    std::uint16_t sim::Settings::*stored;
};

const SaveOperation SAVES[] = {
    {"CurrentLimit", 'C', &DeviceManager::saveCurrentLimit, &sim::Settings::currThreshold},
    {"IR", 'I', &DeviceManager::saveIR, &sim::Settings::minIRDetection},
    {"PositiveRotation", 'R', &DeviceManager::savePositiveRotation, &sim::Settings::posRotation},
    {"NegativeRotation", 'L', &DeviceManager::saveNegativeRotation, &sim::Settings::negRotation},
    {"MotorSpeed", 'S', &DeviceManager::saveMotorSpeed, &sim::Settings::motorSpeed},
    {"CycleTimeout", 'T', &DeviceManager::saveCycleTimeout, &sim::Settings::cycleTimeoutMins},
};

struct FaultCase {
    const char* name;
    sim::Fault fault;
    bool late;       // the answer comes three times the time a reply is allowed after the request
    bool confirmed;  // whether the answer carries the value back
};

const FaultCase FAULTS[] = {
    {"None", sim::Fault::None, false, true},
    // The channel cuts at the line feed and gives every frame LF CR back: the echo is intact.
    {"SwappedTerminator", sim::Fault::SwappedTerminator, false, true},
    {"Silent", sim::Fault::Silent, false, false},
    {"WrongLetter", sim::Fault::WrongLetter, false, false},
    {"NoSeparator", sim::Fault::NoSeparator, false, false},
    {"NoContent", sim::Fault::NoContent, false, false},
    {"NonNumeric", sim::Fault::NonNumeric, false, false},
    {"WrongEcho", sim::Fault::WrongEcho, false, false},
    // Twice as long again as a reply is allowed: no stall of a loaded machine makes it count.
    {"LateReply", sim::Fault::None, true, false},
};

void PrintTo(const FaultCase& fault, std::ostream* out) { *out << fault.name; }

class SaveUnderFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SaveUnderFault, ReportsSuccessOnlyForAnEchoOfTheValueSent) {
    const FaultCase& fault = GetParam();
    LogCapture log(echoLog());
    StandInConnection link;
    ASSERT_TRUE(link.connectSettled());
    link.device().enableKeepaliveCheck(false);  // keep the traffic to the saves under test

    for (const SaveOperation& op : SAVES) {
        SCOPED_TRACE(op.name);
        link.sim().clearFaults();
        link.device().clean();
        const std::uint16_t value =
            static_cast<std::uint16_t>(link.sim().settings().*op.stored + 7);
        link.sim().setFault(op.request, fault.fault);
        link.sim().setReplyDelay(fault.late ? link.timing().replyTimeout * 3 : 0ms);
        log.clear();

        const bool result = (link.device().*op.save)(value, 0);
        EXPECT_EQ(result, fault.confirmed);
        if (result) {
            EXPECT_EQ(link.sim().settings().*op.stored, value) << "confirmed but not stored";
            EXPECT_TRUE(log.contains(std::string("DeviceManager Save") + op.name + ": Success"));
        } else {
            EXPECT_FALSE(log.contains(std::string("DeviceManager Save") + op.name + ": Success"));
        }
        // A late answer must not be taken for the next save's echo.
        if (fault.late) {
            EXPECT_TRUE(waitFor([&] { return log.contains(" <= RESPONSE : "); }, 5s));
        }
    }
    link.sim().clearFaults();
    link.device().clean();
    EXPECT_TRUE(link.device().saveMotorSpeed(42)) << "the link works once the faults are off";
}

INSTANTIATE_TEST_SUITE_P(FaultTable, SaveUnderFault, ::testing::ValuesIn(FAULTS),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vornix::test
