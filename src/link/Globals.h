// Protocol constants shared by the tool and the device stand-in: request and reply letters,
// separators, terminator bytes and time-outs of the device's line protocol.
#pragma once

#include <cstdint>
#include <optional>

namespace vornix {

// Framing
inline constexpr std::uint8_t SEPARATOR = ',';
inline constexpr std::uint8_t SEPARATOR_IR = ':';
inline constexpr std::uint8_t END_1 = 0x0A;  // line feed: the read thread splits here
inline constexpr std::uint8_t END_2 = 0x0D;  // carriage return

// Requests (tool to device) and their reply letters
inline constexpr std::uint8_t READ_REV_REQ = 'B';
inline constexpr std::uint8_t READ_REV_RESP = 'b';
inline constexpr std::uint8_t READ_SETTINGS_REQ = 'G';
inline constexpr std::uint8_t SAVE_CURR_LIMIT_REQ = 'C';
inline constexpr std::uint8_t SAVE_CURR_LIMIT_RESP = 'c';
inline constexpr std::uint8_t SAVE_IR_REQ = 'I';
inline constexpr std::uint8_t SAVE_IR_RESP = 'i';
inline constexpr std::uint8_t SAVE_POS_ROT_REQ = 'R';
inline constexpr std::uint8_t SAVE_POS_ROT_RESP = 'r';
inline constexpr std::uint8_t SAVE_NEG_ROT_REQ = 'L';
inline constexpr std::uint8_t SAVE_NEG_ROT_RESP = 'l';
inline constexpr std::uint8_t SAVE_MOTOR_SPEED_REQ = 'S';
inline constexpr std::uint8_t SAVE_MOTOR_SPEED_RESP = 's';
inline constexpr std::uint8_t SAVE_CYCLE_TO_REQ = 'T';
inline constexpr std::uint8_t SAVE_CYCLE_TO_RESP = 't';
inline constexpr std::uint8_t READ_REED_SENSOR_REQ = 'O';
inline constexpr std::uint8_t READ_REED_SENSOR_RESP = 'o';
inline constexpr std::uint8_t READ_V_BATT_REQ = 'V';
inline constexpr std::uint8_t READ_V_BATT_RESP = 'v';
inline constexpr std::uint8_t READ_IR_REQ = 'N';
inline constexpr std::uint8_t READ_IR_RESP = 'n';
inline constexpr std::uint8_t TEST_MOTOR_REQ = 'M';
inline constexpr std::uint8_t TEST_MOTOR_RESP = 'm';
inline constexpr std::uint8_t SAVE_EXIT_REQ = 'Z';
inline constexpr std::uint8_t SAVE_EXIT_RESP = 'z';

// Monitor frames the device sends unasked during a motor test
inline constexpr const char* MONITOR_MOTOR_PREFIX = "IMEAS";
inline constexpr const char* MONITOR_MOTOR_DONE_PREFIX = "MX";
// The infra-red reading has a reply form of its own
inline constexpr const char* IR_REPLY_PREFIX = "IR: ";

inline constexpr std::uint16_t VAL_UNDEF = 0xFFFF;      // a read that yielded no value
inline constexpr std::int32_t DELAY_RESPONSE = 1000;    // ms allowed per awaited reply
inline constexpr std::int32_t DELAY_SCAN_CHECK = 1000;  // ms: scan pauses, sensor poll period

// The word a candidate port's path must contain (case-sensitive)
inline constexpr const char* PRODUCT_WORD = "Vornix";

// Connection states reported by the scan loop. The events carry them as these numbers
// (stateNumber, stateFromNumber); the names are usable unqualified.
enum class ConnectionState : std::int32_t {
    Disconnected = 0,
    Scanning = 1,
    Connected = 2,
    Disconnecting = 3,
};
using enum ConnectionState;

constexpr std::int64_t stateNumber(ConnectionState state) {
    return static_cast<std::int64_t>(state);
}
// The state an event's number names; absent for a number that names none.
constexpr std::optional<ConnectionState> stateFromNumber(std::int64_t number) {
    if (number < 0 || number > 3) return std::nullopt;
    return static_cast<ConnectionState>(number);
}

// Event names and payload keys
inline constexpr const char* ComOnIncomingFrame = "ComOnIncomingFrame";
inline constexpr const char* ComOnOutcomingFrame = "ComOnOutcomingFrame";
// The channel's port hung up (no payload; the channel is the sender).
inline constexpr const char* ComOnHangUp = "ComOnHangUp";
inline constexpr const char* ConnStateChangedEvent = "ConnStateChangedEvent";
inline constexpr const char* ReadRevisionEvent = "ReadRevisionEvent";
inline constexpr const char* ReadVBattEvent = "ReadVBattEvent";
inline constexpr const char* MonitorMotorEvent = "MonitorMotorEvent";
inline constexpr const char* MonitorMotorDoneEvent = "MonitorMotorDoneEvent";
inline constexpr const char* MonitorIREvent = "MonitorIREvent";
inline constexpr const char* MonitorReedSensorEvent = "MonitorReedSensorEvent";
// A watched sensor answered with nothing readable (payload "reply": the text it sent).
inline constexpr const char* MonitorUnreadableEvent = "MonitorUnreadableEvent";

}  // namespace vornix
