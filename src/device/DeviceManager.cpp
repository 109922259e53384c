#include "device/DeviceManager.h"

#include "link/DeviceProtocol.h"
#include "link/SerialManager.h"
#include "support/EventCenter.h"
#include "support/Logger.h"
#include "support/NumberText.h"

#include <string_view>

namespace vornix {

namespace {

constexpr std::uint64_t RESPONSE_TIMEOUT = static_cast<std::uint64_t>(DELAY_RESPONSE);
constexpr std::int32_t SETTINGS_REPLIES = 6;
constexpr std::string_view TERMINATOR = "\n\r";

// Replies are read as 7-bit text; a byte above 127 stays as it is and is never a digit.
std::string asText(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Every occurrence of `what`, found left to right in one pass, removed.
std::string removeAll(std::string_view text, std::string_view what) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.substr(i, what.size()) == what) {
            i += what.size();
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::shared_ptr<DeviceManager> DeviceManager::create(
    std::optional<std::vector<std::string>> fixedPorts) {
    auto device = std::make_shared<DeviceManager>(Token{});
    device->m_serialManager = SerialManager::create(device.get(), std::move(fixedPorts));
    device->m_serialManager->start();
    return device;
}

DeviceManager::DeviceManager(Token) {}

DeviceManager::~DeviceManager() = default;

void DeviceManager::stop() { m_serialManager->stop(); }

std::shared_ptr<SerialManager> DeviceManager::getSerialManager() const { return m_serialManager; }

bool DeviceManager::isConnected() const { return m_serialManager->isConnected(); }

bool DeviceManager::waitUntilStopped(std::chrono::milliseconds timeout) const {
    return m_serialManager->waitUntilStopped(timeout);
}

void DeviceManager::post(const char* name, const char* key, std::int64_t value) {
    EventCenter::defaultCenter().postNotification(name, this, EventPayload(key, value));
}

void DeviceManager::setConnectionState(ConnectionState state) {
    // Observers run before the store: the window's handler of Disconnected stops this object
    // and lets go of it from inside the post (the scan thread still holds it).
    if (state != m_connectionState) post(ConnStateChangedEvent, "state", state);
    m_connectionState = state;
}

ConnectionState DeviceManager::getConnectionState() const { return m_connectionState; }

void DeviceManager::enableKeepaliveCheck(bool enable) { m_serialManager->enableKeepAlive(enable); }

void DeviceManager::clean() { m_serialManager->clean(); }

FrameBuffer DeviceManager::readOne(std::uint8_t request, const std::string& content) {
    const auto replies = m_serialManager->sendWithResponses(
        request, content.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(content.data()),
        content.size(), 1, RESPONSE_TIMEOUT);
    if (!replies || replies->empty()) return nullptr;
    const FrameBuffer& first = replies->front();
    if (!first || first->empty()) return nullptr;
    return first;
}

std::optional<std::string> DeviceManager::readRevision() {
    const FrameBuffer reply = readOne(READ_REV_REQ);
    if (!reply) return std::nullopt;
    auto& logger = Logger::getInstance();
    if (reply->front() != READ_REV_RESP) {
        logger.logDebug("DeviceManager readRevision: Invalid response");
        return std::nullopt;
    }
    const FrameBuffer content = DeviceProtocol::extractContent(reply);
    if (!content) {
        logger.logDebug("DeviceManager readRevision: No response content");
        return std::nullopt;
    }
    m_revision = asText(*content);
    EventCenter::defaultCenter().postNotification(ReadRevisionEvent, this,
                                                  EventPayload("rev", m_revision));
    return m_revision;
}

std::optional<std::uint16_t> DeviceManager::numericReply(const FrameBuffer& reply,
                                                        std::uint8_t letter, const char* prefix) {
    auto& logger = Logger::getInstance();
    if (reply->front() != letter) {
        logger.logDebug("%sInvalid response", prefix);
        return std::nullopt;
    }
    const FrameBuffer content = DeviceProtocol::extractContent(reply);
    if (!content) {
        logger.logDebug("%sNo response content", prefix);
        return std::nullopt;
    }
    const auto value = numericValue(asText(*content));
    if (!value) logger.logDebug("%sNon numeric response content", prefix);
    return value;
}

std::uint16_t DeviceManager::readVBatt() {
    const FrameBuffer reply = readOne(READ_V_BATT_REQ);
    if (!reply) return VAL_UNDEF;
    const auto value = numericReply(reply, READ_V_BATT_RESP, "DeviceManager ReadVBatt: ");
    if (!value) return VAL_UNDEF;
    Logger::getInstance().logDebug("DeviceManager ReadVBatt: Success");
    post(ReadVBattEvent, "vbatt", *value);
    return *value;
}

void DeviceManager::onMonitorFrameReceived(const FrameBuffer& frame) {
    if (!frame) return;
    const std::string text = asText(*frame);
    const char* event = nullptr;
    std::string rest;
    // Recognised by "IMEAS" but freed by removing "IMEAS: "; "MX" is freed by removing "MX:".
    if (startsWith(text, MONITOR_MOTOR_PREFIX)) {
        event = MonitorMotorEvent;
        rest = removeAll(removeAll(text, "IMEAS: "), TERMINATOR);
    } else if (startsWith(text, MONITOR_MOTOR_DONE_PREFIX)) {
        event = MonitorMotorDoneEvent;
        rest = removeAll(removeAll(text, "MX:"), TERMINATOR);
    } else {
        return;
    }
    const auto value = numericValue(rest);
    if (!value) {
        Logger::getInstance().logDebug(
            "DeviceManager onMonitorFrameReceived: Non numeric response content");
        return;
    }
    post(event, "value", *value);
}

// ---- settings ------------------------------------------------------------------------------

std::optional<SettingsData> DeviceManager::readSettings() {
    auto replies = m_serialManager->sendWithResponses(READ_SETTINGS_REQ, nullptr, 0,
                                                      SETTINGS_REPLIES, RESPONSE_TIMEOUT);
    if (!replies || replies->empty() || !replies->front() || replies->front()->empty()) {
        return std::nullopt;
    }
    auto settings = SettingsData::createFromResults(*replies);
    if (!settings) {
        Logger::getInstance().logDebug("DeviceManager readSettings: Invalid results received");
    }
    return settings;
}

bool DeviceManager::saveValue(std::uint8_t request, std::uint8_t reply, std::uint16_t value,
                              const char* prefix) {
    const FrameBuffer frame = readOne(request, std::to_string(value));
    if (!frame) return false;
    const auto echo = numericReply(frame, reply, prefix);
    if (!echo) return false;
    auto& logger = Logger::getInstance();
    if (*echo != value) {
        logger.logDebug("%sDid not return saved value", prefix);
        return false;
    }
    logger.logDebug("%sSuccess", prefix);
    return true;
}

bool DeviceManager::saveCurrentLimit(std::uint16_t value) {
    return saveValue(SAVE_CURR_LIMIT_REQ, SAVE_CURR_LIMIT_RESP, value,
                     "DeviceManager SaveCurrentLimit: ");
}

bool DeviceManager::saveIR(std::uint16_t value) {
    return saveValue(SAVE_IR_REQ, SAVE_IR_RESP, value, "DeviceManager SaveIR: ");
}

bool DeviceManager::savePositiveRotation(std::uint16_t value) {
    return saveValue(SAVE_POS_ROT_REQ, SAVE_POS_ROT_RESP, value,
                     "DeviceManager SavePositiveRotation: ");
}

bool DeviceManager::saveNegativeRotation(std::uint16_t value) {
    return saveValue(SAVE_NEG_ROT_REQ, SAVE_NEG_ROT_RESP, value,
                     "DeviceManager SaveNegativeRotation: ");
}

bool DeviceManager::saveMotorSpeed(std::uint16_t value) {
    return saveValue(SAVE_MOTOR_SPEED_REQ, SAVE_MOTOR_SPEED_RESP, value,
                     "DeviceManager SaveMotorSpeed: ");
}

bool DeviceManager::saveCycleTimeout(std::uint16_t value) {
    return saveValue(SAVE_CYCLE_TO_REQ, SAVE_CYCLE_TO_RESP, value,
                     "DeviceManager SaveCycleTimeout: ");
}

bool DeviceManager::saveAndExit() {
    return m_serialManager->sendWithoutResponse(SAVE_EXIT_REQ, nullptr, 0);
}

// ---- monitoring ----------------------------------------------------------------------------

std::uint16_t DeviceManager::readReedSensor() {
    const FrameBuffer reply = readOne(READ_REED_SENSOR_REQ);
    if (!reply) return VAL_UNDEF;
    const auto value =
        numericReply(reply, READ_REED_SENSOR_RESP, "DeviceManager readReedSensor: ");
    if (!value) return VAL_UNDEF;
    Logger::getInstance().logDebug("DeviceManager readReedSensor: Success");
    post(MonitorReedSensorEvent, "value", *value);
    return *value;
}

std::uint16_t DeviceManager::readIR() {
    const FrameBuffer reply = readOne(READ_IR_REQ);
    if (!reply) return VAL_UNDEF;
    // The infra-red reply has a form of its own: "IR: ", the number, the terminator.
    const std::string text = asText(*reply);
    if (!startsWith(text, IR_REPLY_PREFIX)) return VAL_UNDEF;
    const auto value = numericValue(removeAll(removeAll(text, IR_REPLY_PREFIX), TERMINATOR));
    if (!value) return VAL_UNDEF;
    post(MonitorIREvent, "value", *value);
    return *value;
}

void DeviceManager::startMotorMonitoring() {
    m_serialManager->sendWithoutResponse(TEST_MOTOR_REQ, nullptr, 0);
}

}  // namespace vornix
