// The bytes of the stand-in's answers, with the injected faults applied: pure functions used
// by the device thread and checked directly by the stand-in's tests.
#pragma once

#include <cstdint>
#include <string>

#include "sim/SimulatedDevice.h"

namespace vornix::sim {

// "<letter>,<content>" LF CR, changed as `fault` says. `numeric` tells whether the content is
// a number (WrongEcho adds one to it; a text such as the revision stays as it is).
std::string replyFrame(char replyLetter, const std::string& content, bool numeric, Fault fault);
std::string replyFrame(char replyLetter, std::uint16_t value, Fault fault);

// The infra-red reading "IR: <value>" LF CR, changed as `fault` says.
std::string irReplyFrame(std::uint16_t value, Fault fault);

// A monitor frame of the motor test: "IMEAS: <current>" or "MX:<peak>", LF CR.
std::string motorSampleFrame(std::uint16_t current);
std::string motorPassEndFrame(std::uint16_t peak);

// Bytes made readable for the log: LF as \n, CR as \r, other control bytes as \xNN.
std::string printable(const std::string& bytes);

}  // namespace vornix::sim
