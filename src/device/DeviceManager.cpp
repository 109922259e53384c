/*
 * Carries out the device's commands as exchanges on the link, checks the replies and posts the
 * results as events. Single-reply reads and saves go through readOne() or readOneOn(), which hand
 * back either a non-empty frame or nullptr, and the callers then judge its letter, content and
 * number. The link calls into the same object for probes, keep-alives, monitor frames and state
 * changes, so its methods run on the link's thread as well as on those of callers. The link must
 * exist before any operation is used, and it is shut down before the members go.
 */
#include "device/DeviceManager.h"

#include <string_view>

#include "link/DeviceProtocol.h"
#include "link/SerialManager.h"
#include "support/DeferredRelease.h"
#include "support/EventCenter.h"
#include "support/Logger.h"
#include "support/NumberText.h"
#include "support/PrintableText.h"

namespace vornix {

namespace {

constexpr std::int32_t SETTINGS_REPLIES = 6;
// Removed as a pair in this order: a single \n or \r stays in the text.
constexpr std::string_view TERMINATOR = "\n\r";

// Replies are read as 7-bit text; a byte above 127 stays as it is and is never a digit.
std::string asText(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Every occurrence of `what`, found left to right in one pass, removed.
std::string removeAll(std::string_view text, std::string_view what) {
    // `what` must not be empty: it would match everywhere without moving i on. What a removal
    // joins together is not looked at again, so taking "ab" out of "aabb" leaves "ab".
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
    // substr() stops at the end of the text, so a text shorter than the prefix simply compares
    // unequal.
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::shared_ptr<DeviceManager> DeviceManager::createUnstarted(
    std::optional<std::vector<std::string>> fixedPorts, Timing timing) {
    // Let go of on its own link's thread (by a handler of its events), it is destroyed on the
    // release thread instead: its destructor joins that very thread.
    const auto release = [](DeviceManager* unowned) {
        if (unowned->m_serialManager && unowned->m_serialManager->onOwnThread()) {
            DeferredRelease::post([unowned] { std::default_delete<DeviceManager>()(unowned); });
        } else {
            std::default_delete<DeviceManager>()(unowned);
        }
    };
    // make_shared would take no deleter of its own, so the bare pointer is handed to a shared_ptr
    // with `release`. The object is owned before the link gets its reference to it, and
    // shared_from_this() works from then on.
    std::shared_ptr<DeviceManager> device(std::make_unique<DeviceManager>(Token{}).release(),
                                          release);
    device->m_timing = timing;
    device->m_serialManager = SerialManager::create(*device, std::move(fixedPorts), timing);
    return device;
}

std::shared_ptr<DeviceManager> DeviceManager::create(
    std::optional<std::vector<std::string>> fixedPorts, Timing timing) {
    auto device = createUnstarted(std::move(fixedPorts), timing);
    // Events can be posted from here on, even before the caller holds the returned pointer.
    device->start();
    return device;
}

DeviceManager::DeviceManager(Token) {}

// The link's thread calls this object: it ends before anything here goes.
DeviceManager::~DeviceManager() { m_serialManager->shutdown(); }

bool DeviceManager::start() { return m_serialManager->start(); }

void DeviceManager::stop() { m_serialManager->stop(); }

std::shared_ptr<SerialManager> DeviceManager::getSerialManager() const { return m_serialManager; }

bool DeviceManager::isConnected() const { return m_serialManager->isConnected(); }

std::uint64_t DeviceManager::getConnectionNumber() const {
    return m_serialManager->getConnectionNumber();
}

ScanReport DeviceManager::getScanReport() const { return m_serialManager->getScanReport(); }

bool DeviceManager::waitUntilStopped(std::chrono::milliseconds timeout) const {
    return m_serialManager->waitUntilStopped(timeout);
}

void DeviceManager::post(const char* name, const char* key, std::int64_t value) {
    EventCenter::defaultCenter().postNotification(name, this, EventPayload(key, value));
}

void DeviceManager::announce(ConnectionState state) {
    // Set before the post, so that it holds even when an observer throws.
    m_announcedAny = true;
    post(ConnStateChangedEvent, "state", stateNumber(state));
}

void DeviceManager::setConnectionState(ConnectionState state) {
    // Observers run before the store: the window's handler of Disconnected stops this object
    // and lets go of it from inside the post (the scan thread still holds it). Stored however
    // the post ends: after an observer threw, the next state is still a change.
    const struct Store {
        std::atomic<ConnectionState>& field;
        ConnectionState state;
        // Runs on each way out of the function, by return or by exception, and writes through the
        // reference to the member.
        ~Store() { field = state; }
    } store{m_connectionState, state};
    // The member still has the previous state while observers run: a handler that calls
    // getConnectionState() gets the old one, and finds the new one in the event's payload.
    if (state != m_connectionState) announce(state);
}

// A Disconnected that was already announced is not posted again: the announcement is made when the
// state is another one, or when this object has announced nothing so far.
void DeviceManager::announceScanEnded() {
    // A stop before the scan thread began leaves the state Disconnected all along; the end is
    // announced all the same, so that a caller waiting for it is told.
    if (m_connectionState != Disconnected || !m_announcedAny) announce(Disconnected);
    m_connectionState = Disconnected;
}

ConnectionState DeviceManager::getConnectionState() const { return m_connectionState; }

void DeviceManager::enableKeepaliveCheck(bool enable) { m_serialManager->enableKeepAlive(enable); }

void DeviceManager::clean() { m_serialManager->clean(); }

std::uint64_t DeviceManager::boundConnection(std::uint64_t connection) const {
    return connection != 0 ? connection : m_serialManager->getIdentifiedConnection();
}

FrameBuffer DeviceManager::readOne(std::uint8_t request, std::uint64_t connection,
                                   const std::string& content, ExchangeOutcome* outcome) {
    // Stands when no exchange could be opened; otherwise readOneOn() overwrites it.
    if (outcome != nullptr) *outcome = ExchangeOutcome::NotSent;
    const auto exchange =
        m_serialManager->exchangeFor(connection, "SerialManager sendWithResponses");
    return exchange ? readOneOn(*exchange, request, content, outcome) : nullptr;
}

// Works on an exchange the caller already holds, which lets the probe and the keep-alive share it
// with the operations that open their own.
FrameBuffer DeviceManager::readOneOn(Exchange& exchange, std::uint8_t request,
                                     const std::string& content, ExchangeOutcome* outcome) {
    const auto replies = exchange.request(
        request, content.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(content.data()),
        content.size(), 1, replyTimeoutMs());
    // Answered speaks of the exchange only: the result can still be nullptr when the reply turns
    // out to be empty.
    if (outcome != nullptr)
        *outcome = replies ? ExchangeOutcome::Answered : exchangeOutcome(replies.error());
    if (!replies || replies->empty()) return nullptr;
    const FrameBuffer& first = replies->front();
    // Callers read front() of the result without a test of their own, so an empty frame must not
    // get past here.
    if (!first || first->empty()) return nullptr;
    return first;
}

// ---- identification and battery ------------------------------------------------------------

FrameBuffer DeviceManager::probeIdentity(Exchange& exchange) {
    // Only asks and checks; storing and announcing the revision is left to acceptIdentity(), so a
    // probe alone changes nothing in this object.
    const FrameBuffer reply = readOneOn(exchange, READ_REV_REQ);
    if (!reply) return nullptr;
    auto& logger = Logger::getInstance();
    if (reply->front() != READ_REV_RESP) {
        logger.logDebug("DeviceManager readRevision: Invalid response");
        return nullptr;
    }
    FrameBuffer content = DeviceProtocol::extractContent(reply);
    if (!content) logger.logDebug("DeviceManager readRevision: No response content");
    return content;
}

void DeviceManager::acceptIdentity(const FrameBuffer& identity) {
    {
        // The lock ends before the event is posted: a handler that calls getRevision() on this
        // thread takes the same mutex, which is not recursive.
        std::lock_guard lock(m_revisionMutex);
        m_revision.assign(identity->begin(), identity->end());
    }
    EventCenter::defaultCenter().postNotification(
        ReadRevisionEvent, this, EventPayload("rev", printableText(asText(*identity))));
}

// The battery reading doubles as the sign of life, so a successful keep-alive also posts
// ReadVBattEvent, and a reply without a valid number fails it just as silence does.
bool DeviceManager::keepAlive(Exchange& exchange) { return readVBattOn(exchange).has_value(); }

std::string DeviceManager::getRevision() const {
    std::lock_guard lock(m_revisionMutex);
    // The copy is made while the lock is still held, so a new revision cannot change it halfway.
    return m_revision;
}

std::optional<std::string> DeviceManager::readRevision(std::uint64_t connection) {
    const auto exchange =
        m_serialManager->exchangeFor(connection, "SerialManager sendWithResponses");
    if (!exchange) return std::nullopt;
    const FrameBuffer identity = probeIdentity(*exchange);
    if (!identity) return std::nullopt;
    acceptIdentity(identity);
    return printableText(asText(*identity));
}

std::optional<std::uint16_t> DeviceManager::numericReply(const FrameBuffer& reply,
                                                         std::uint8_t letter, const char* prefix) {
    auto& logger = Logger::getInstance();
    // The reply must be non-null and non-empty, as readOneOn() gives it once nullptr is ruled out.
    if (reply->front() != letter) {
        logger.logDebug("%sInvalid response", prefix);
        return std::nullopt;
    }
    const FrameBuffer content = DeviceProtocol::extractContent(reply);
    if (!content) {
        logger.logDebug("%sNo response content", prefix);
        return std::nullopt;
    }
    const std::string text = asText(*content);
    // Tested apart from replyValue() so that the log can tell text without a number from a number
    // out of range.
    if (!leadingInteger(text)) {
        logger.logDebug("%sNon numeric response content", prefix);
        return std::nullopt;
    }
    const auto value = replyValue(text);
    if (!value) logger.logDebug("%sValue out of range", prefix);
    return value;
}

std::optional<std::uint16_t> DeviceManager::readVBatt(std::uint64_t connection) {
    const auto exchange =
        m_serialManager->exchangeFor(connection, "SerialManager sendWithResponses");
    return exchange ? readVBattOn(*exchange) : std::nullopt;
}

std::optional<std::uint16_t> DeviceManager::readVBattOn(Exchange& exchange) {
    const FrameBuffer reply = readOneOn(exchange, READ_V_BATT_REQ);
    if (!reply) return std::nullopt;
    const auto value = numericReply(reply, READ_V_BATT_RESP, "DeviceManager ReadVBatt: ");
    if (!value) return std::nullopt;
    Logger::getInstance().logDebug("DeviceManager ReadVBatt: Success");
    post(ReadVBattEvent, "vbatt", *value);
    return value;
}

void DeviceManager::onMonitorFrameReceived(const FrameBuffer& frame) {
    if (!frame) return;
    const std::string text = asText(*frame);
    const char* event = nullptr;
    std::string rest;
    // Recognised by "IMEAS" but freed by removing "IMEAS: "; "MX" is freed by removing "MX:".
    if (startsWith(text, MONITOR_MOTOR_PREFIX)) {
        event = MonitorMotorEvent;
        // "IMEAS: 120\n\r" leaves "120". A frame with the prefix but without the colon and space
        // keeps its label and fails the numeric test below.
        rest = removeAll(removeAll(text, "IMEAS: "), TERMINATOR);
    } else if (startsWith(text, MONITOR_MOTOR_DONE_PREFIX)) {
        event = MonitorMotorDoneEvent;
        rest = removeAll(removeAll(text, "MX:"), TERMINATOR);
    } else {
        // Frames with neither prefix are dropped without an event or a log line.
        return;
    }
    const auto value = replyValue(rest);
    if (!value) {
        Logger::getInstance().logDebug(
            leadingInteger(rest) ? "DeviceManager onMonitorFrameReceived: Value out of range"
                                 : "DeviceManager onMonitorFrameReceived: Non numeric "
                                   "response content");
        return;
    }
    post(event, "value", *value);
}

// ---- settings ------------------------------------------------------------------------------

std::optional<SettingsData> DeviceManager::readSettings(std::uint64_t connection,
                                                        ExchangeOutcome* outcome) {
    // All the replies are awaited in one exchange, which readOne() cannot do, as it asks for a
    // single frame.
    auto replies = m_serialManager->sendWithResponses(
        READ_SETTINGS_REQ, nullptr, 0, SETTINGS_REPLIES, replyTimeoutMs(), connection);
    // Set before the replies are judged, so absent settings together with Answered mean that the
    // device replied but the replies were not usable.
    if (outcome != nullptr)
        *outcome = replies ? ExchangeOutcome::Answered : exchangeOutcome(replies.error());
    // Only the first frame is looked at here; the set as a whole is judged by createFromResults(),
    // which can still refuse it.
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
                              const char* prefix, std::uint64_t connection,
                              ExchangeOutcome* outcome) {
    // The value travels as text, 150 as the characters "150". The outcome is settled here, before
    // the echo is checked: false with Answered means that the device replied without confirming
    // the value.
    const FrameBuffer frame = readOne(request, connection, std::to_string(value), outcome);
    if (!frame) return false;
    auto& logger = Logger::getInstance();
    if (frame->front() != reply) {
        logger.logDebug("%sInvalid response", prefix);
        return false;
    }
    const FrameBuffer content = DeviceProtocol::extractContent(frame);
    if (!content) {
        logger.logDebug("%sNo response content", prefix);
        return false;
    }
    // Read by the numeric test (" 7" and "+7" confirm 7), but only the value itself confirms:
    // "65686" is not 150, whatever its low 16 bits.
    const auto echo = leadingInteger(asText(*content));
    if (!echo) {
        logger.logDebug("%sNon numeric response content", prefix);
        return false;
    }
    // The value is widened for the comparison rather than the echo cut to 16 bits, which keeps a
    // negative or too large echo from matching.
    if (*echo != static_cast<std::int32_t>(value)) {
        logger.logDebug("%sDid not return saved value", prefix);
        return false;
    }
    logger.logDebug("%sSuccess", prefix);
    return true;
}

// The typed saves are the rows of the table of settings.
bool DeviceManager::saveCurrentLimit(std::uint16_t value, std::uint64_t connection) {
    return saveSetting(SettingId::CurrentLimit, value, connection);
}

bool DeviceManager::saveIR(std::uint16_t value, std::uint64_t connection) {
    return saveSetting(SettingId::IrDetection, value, connection);
}

bool DeviceManager::savePositiveRotation(std::uint16_t value, std::uint64_t connection) {
    return saveSetting(SettingId::PosRotation, value, connection);
}

bool DeviceManager::saveNegativeRotation(std::uint16_t value, std::uint64_t connection) {
    return saveSetting(SettingId::NegRotation, value, connection);
}

bool DeviceManager::saveMotorSpeed(std::uint16_t value, std::uint64_t connection) {
    return saveSetting(SettingId::MotorSpeed, value, connection);
}

bool DeviceManager::saveCycleTimeout(std::uint16_t value, std::uint64_t connection) {
    return saveSetting(SettingId::CycleTimeout, value, connection);
}

bool DeviceManager::saveSetting(SettingId id, std::uint16_t value, std::uint64_t connection,
                                ExchangeOutcome* outcome) {
    // The setting's row supplies the request, the letter its reply must begin with and the name
    // used in the log.
    const SettingInfo& setting = settingInfo(id);
    // Held in a local because saveValue() takes a bare pointer, which has to stay valid for the
    // whole exchange.
    const std::string prefix = "DeviceManager " + std::string(setting.operation) + ": ";
    return saveValue(setting.saveRequest, setting.reply, value, prefix.c_str(), connection,
                     outcome);
}

bool DeviceManager::saveAndExit(std::uint64_t connection) {
    return m_serialManager->sendWithoutResponse(SAVE_EXIT_REQ, nullptr, 0, connection).ok();
}

// ---- monitoring ----------------------------------------------------------------------------

std::optional<std::uint16_t> DeviceManager::readSensor(std::uint8_t request,
                                                       std::uint64_t connection,
                                                       FrameBuffer* unreadable) {
    // 0 is resolved once, so that the read and the report of its failure name the same connection.
    // Resolved twice, a device connected in between could be charged with the silence of the one
    // before it.
    const std::uint64_t bound = boundConnection(connection);
    std::optional<std::uint16_t> value;
    const FrameBuffer reply = readOne(request, bound);
    if (reply) {
        if (request == READ_IR_REQ) {
            // The infra-red reply has a form of its own: "IR: ", the number, the terminator.
            const std::string text = asText(*reply);
            if (startsWith(text, IR_REPLY_PREFIX)) {
                // "IR: 512\n\r" leaves "512". A reply without the prefix, or without a usable
                // number after it, leaves the value absent and is treated as unreadable below.
                value = replyValue(removeAll(removeAll(text, IR_REPLY_PREFIX), TERMINATOR));
            }
        } else {
            // Any request other than READ_IR_REQ is judged as the reed sensor's, so a further
            // sensor would need a branch of its own.
            value = numericReply(reply, READ_REED_SENSOR_RESP, "DeviceManager readReedSensor: ");
            if (value) Logger::getInstance().logDebug("DeviceManager readReedSensor: Success");
        }
    }
    if (value) return value;
    // A reply without a value is posted and handed out, while no reply at all is reported to the
    // link; the two must stay apart, as only the second counts against the connection. The
    // terminator is two bytes long, so a one-byte reply is shown whole.
    if (reply) {
        // Answered, but with nothing to read: a missed reading, and the device is plainly there.
        // The reply without its terminator, as text any caller can show.
        const std::vector<std::uint8_t> shown(reply->begin(),
                                              reply->end() - (reply->size() >= 2 ? 2 : 0));
        EventCenter::defaultCenter().postNotification(
            MonitorUnreadableEvent, this, EventPayload("reply", printableText(asText(shown))));
        // The caller gets the frame as it was received, terminator included, unlike the printable
        // text in the event.
        if (unreadable != nullptr) *unreadable = reply;
    } else {
        // While a sensor is watched its reads are the keep-alive: one the device did not answer
        // (or that could not be written to it) ends the link.
        m_serialManager->reportFailedRead(bound);
    }
    return std::nullopt;
}

std::optional<std::uint16_t> DeviceManager::readReedSensor(std::uint64_t connection,
                                                           FrameBuffer* unreadable) {
    const auto value = readSensor(READ_REED_SENSOR_REQ, connection, unreadable);
    // Posted here and not in readSensor(), because the two sensors have different events; a missed
    // reading posts no value.
    if (value) post(MonitorReedSensorEvent, "value", *value);
    return value;
}

std::optional<std::uint16_t> DeviceManager::readIR(std::uint64_t connection,
                                                   FrameBuffer* unreadable) {
    const auto value = readSensor(READ_IR_REQ, connection, unreadable);
    // As for the reed sensor, 0 is a reading and is posted: the test is for presence, not for the
    // number.
    if (value) post(MonitorIREvent, "value", *value);
    return value;
}

bool DeviceManager::startMotorMonitoring(std::uint64_t connection) {
    if (!m_serialManager->sendWithoutResponse(TEST_MOTOR_REQ, nullptr, 0, connection)) return false;
    // The link is told only after the request was written, so a failed write does not count as a
    // running test. The measurements arrive later through onMonitorFrameReceived().
    m_serialManager->motorTestStarted();
    return true;
}

}  // namespace vornix
