#include "link/SerialManager.h"

#include "device/DeviceManager.h"
#include "link/DeviceProtocol.h"
#include "link/Globals.h"
#include "link/SerialCommunication.h"
#include "support/Backtrace.h"
#include "support/Converter.h"
#include "support/Logger.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <thread>
#include <utility>

namespace vornix {

namespace {

using namespace std::chrono_literals;

constexpr auto SCAN_PAUSE = std::chrono::milliseconds(DELAY_SCAN_CHECK);
constexpr auto KEEPALIVE_PAUSE = 3000ms;
// Upper bound of one exchange's wait, so that a huge count times time-out cannot overflow.
constexpr std::uint64_t MAX_WAIT_MS = 24ull * 3600 * 1000;

// Every SerialManager of the process shares this lock, so that an earlier connection's scan
// thread still finishing and a new connection's exchanges wait for one another. A static
// with a trivial destructor: detached threads may still take it while the process exits.
std::mutex& processExchangeLock() {
    static std::mutex lock;
    return lock;
}

bool isAscii(const std::vector<std::uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b < 0x80; });
}

// The frame as text for the log: ASCII as it stands (terminator included), other bytes as \xNN.
std::string logText(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::uint8_t b : bytes) {
        if (b < 0x80) {
            text.push_back(static_cast<char>(b));
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", b);
            text += escaped;
        }
    }
    return text;
}

bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

}  // namespace

std::shared_ptr<SerialManager> SerialManager::create(
    DeviceManager* deviceManager, std::optional<std::vector<std::string>> fixedPorts) {
    return std::make_shared<SerialManager>(Token{}, deviceManager, std::move(fixedPorts));
}

SerialManager::SerialManager(Token, DeviceManager* deviceManager,
                             std::optional<std::vector<std::string>> fixedPorts)
    : m_lock(processExchangeLock()),
      m_deviceManager(deviceManager),
      m_fixedPorts(std::move(fixedPorts)),
      m_threadEnd(std::make_shared<ThreadEnd>()) {}

SerialManager::~SerialManager() { unregisterHandlers(); }

bool SerialManager::start() {
    setRunning(true);
    stopAndDropSerial();

    // The handlers hold the owner only weakly: a frame from any channel may arrive while the
    // owner is going away, and then it reaches nobody.
    std::weak_ptr<DeviceManager> owner = m_deviceManager->weak_from_this();
    auto& center = EventCenter::defaultCenter();
    center.addObserver(this, ComOnIncomingFrame, [this, owner](const Event& event) {
        if (const auto alive = owner.lock()) eventIncomingFrame(event);
    });
    center.addObserver(this, ComOnOutcomingFrame, [this, owner](const Event& event) {
        if (const auto alive = owner.lock()) eventOutcomingFrame(event);
    });
    m_registered = true;

    {
        std::lock_guard lock(m_threadEnd->mutex);
        if (!m_threadEnd->ended) return true;  // the scan thread runs already
        m_threadEnd->ended = false;
    }
    std::thread([self = shared_from_this(), keeper = m_deviceManager->shared_from_this(),
                 end = m_threadEnd]() mutable {
        self->threadScan();
        // Let go first: a waiter told "ended" may then count on no reference being held here.
        self.reset();
        keeper.reset();
        {
            std::lock_guard lock(end->mutex);
            end->ended = true;
        }
        end->changed.notify_all();
    }).detach();
    return true;
}

void SerialManager::stop() {
    unregisterHandlers();
    setRunning(false);
}

void SerialManager::unregisterHandlers() {
    if (!m_registered.exchange(false)) return;
    auto& center = EventCenter::defaultCenter();
    center.removeObserver(this, ComOnIncomingFrame);
    center.removeObserver(this, ComOnOutcomingFrame);
}

void SerialManager::setRunning(bool running) {
    {
        std::lock_guard lock(m_runMutex);
        m_running = running;
    }
    m_runChanged.notify_all();
}

bool SerialManager::pauseUnlessStopped(std::chrono::milliseconds pause) {
    std::unique_lock lock(m_runMutex);
    return !m_runChanged.wait_for(lock, pause, [this] { return !m_running.load(); });
}

bool SerialManager::isConnected() const { return m_connected; }

bool SerialManager::waitUntilStopped(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_threadEnd->mutex);
    return m_threadEnd->changed.wait_for(lock, timeout, [this] { return m_threadEnd->ended; });
}

// ---- the channel ---------------------------------------------------------------------------

std::shared_ptr<SerialCommunication> SerialManager::currentSerial() const {
    std::lock_guard lock(m_serialMutex);
    return m_serial;
}

void SerialManager::replaceSerial(std::shared_ptr<SerialCommunication> serial) {
    std::shared_ptr<SerialCommunication> previous;
    {
        std::lock_guard lock(m_serialMutex);
        previous = std::exchange(m_serial, std::move(serial));
    }
    // `previous` is released here, outside the mutex.
}

void SerialManager::stopAndDropSerial() {
    std::shared_ptr<SerialCommunication> serial;
    {
        std::lock_guard lock(m_serialMutex);
        serial = std::move(m_serial);
        m_serial.reset();
    }
    if (serial) serial->stop();
}

std::string SerialManager::getPort() const {
    const auto serial = currentSerial();
    return serial ? serial->getPortName() : std::string();
}

// ---- the exchange --------------------------------------------------------------------------

FrameBuffer SerialManager::createFrame(std::uint8_t letter, const std::uint8_t* content,
                                       std::uint64_t contentLength) const {
    return DeviceProtocol::createFrame(letter, content, contentLength);
}

void SerialManager::clean() {
    std::lock_guard lock(m_responseMutex);
    m_lResponseFrames.clear();
}

std::optional<FrameList> SerialManager::sendWithResponses(std::uint8_t letter,
                                                          const std::uint8_t* content,
                                                          std::uint64_t contentLength,
                                                          std::int32_t numResponses,
                                                          std::uint64_t timeout) {
    FrameList result;
    std::lock_guard exchange(m_lock);

    const std::size_t awaited = numResponses > 0 ? static_cast<std::size_t>(numResponses) : 0;
    {
        std::lock_guard lock(m_responseMutex);
        m_lResponseFrames.clear();
        m_numRequestedFrames = numResponses;
    }

    const FrameBuffer frame = createFrame(letter, content, contentLength);
    // Nothing can answer a request that never left: fail now, not at the time-out.
    if (!sendRequest(frame, "SerialManager sendWithResponses")) return std::nullopt;

    // The read thread wakes this wait as it appends a reply, so the exchange ends as soon as the
    // last awaited reply is in; the limit is the count times the per-reply time-out.
    const std::uint64_t limitMs =
        awaited == 0 ? 0
                     : (timeout > MAX_WAIT_MS / awaited ? MAX_WAIT_MS : awaited * timeout);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);

    std::unique_lock lock(m_responseMutex);
    m_responseArrived.wait_until(lock, deadline,
                                 [&] { return m_lResponseFrames.size() >= awaited; });
    if (m_lResponseFrames.size() < awaited) {
        lock.unlock();
        Logger::getInstance().logError("SerialManager sendWithResponses : Did not get enough responses");
        return std::nullopt;
    }
    // Checked while the list is still held, so a late frame cannot slip in between the replies.
    while (!m_lResponseFrames.empty()) {
        const FrameBuffer& reply = m_lResponseFrames.front();
        if (!reply || !DeviceProtocol::isValidReply(*reply)) {
            lock.unlock();
            Logger::getInstance().logError("SerialManager sendWithResponses : Invalid frame received");
            return std::nullopt;
        }
        result.push_back(reply);
        m_lResponseFrames.pop_front();
    }
    return result;
}

bool SerialManager::sendWithoutResponse(std::uint8_t letter, const std::uint8_t* content,
                                        std::uint64_t contentLength) {
    std::lock_guard exchange(m_lock);
    return sendRequest(createFrame(letter, content, contentLength), "SerialManager sendWithoutResponse");
}

bool SerialManager::sendRequest(const FrameBuffer& frame, const char* caller) {
    const auto serial = currentSerial();
    if (!serial) {
        Logger::getInstance().logError("%s : No port open", caller);
        return false;
    }
    return serial->insertByteFrameToSend(frame);  // a failed write has logged its error line
}

void SerialManager::eventOutcomingFrame(const Event& event) {
    const FrameBuffer frame = event.payload.frameValue("data");
    Logger::getInstance().logDebug(" => : %s",
                                   Converter::getInstance().bytesToByteString(frame).c_str());
}

void SerialManager::eventIncomingFrame(const Event& event) {
    const FrameBuffer frame = event.payload.frameValue("data");
    if (!frame) return;
    auto& logger = Logger::getInstance();
    const bool ascii = isAscii(*frame);
    const std::string text = logText(*frame);

    if (ascii && (startsWith(text, MONITOR_MOTOR_PREFIX) ||
                  startsWith(text, MONITOR_MOTOR_DONE_PREFIX))) {
        logger.logDebug(" <= MONITOR : %s", text.c_str());
        m_deviceManager->onMonitorFrameReceived(frame);
        return;
    }
    {
        std::lock_guard lock(m_responseMutex);
        const std::int32_t requested = m_numRequestedFrames;
        if (requested > 0 && m_lResponseFrames.size() < static_cast<std::size_t>(requested)) {
            // Logged before the waiting exchange can see the frame, so the log keeps the order.
            logger.logDebug(" <= RESPONSE : %s", text.c_str());
            m_lResponseFrames.push_back(frame);
            m_responseArrived.notify_all();
            return;
        }
    }
    if (ascii && DeviceProtocol::isWellFormed(text)) {
        logger.logDebug(" <= UNSOLICITED : %s", text.c_str());
    } else {
        logger.logError("Unsolicited incoming frame : Misformed frame received");
    }
}

// ---- the scan loop -------------------------------------------------------------------------

std::vector<std::string> SerialManager::getPorts() const {
    if (m_fixedPorts) return *m_fixedPorts;
    std::vector<std::string> ports;
    for (auto& path : SerialCommunication::getSerialPortPaths()) {
        if (path.find(PRODUCT_WORD) != std::string::npos) ports.push_back(std::move(path));
    }
    return ports;
}

bool SerialManager::getScanning() const { return m_scanning; }

void SerialManager::setScanning(bool scanning) {
    m_scanning = scanning;
    // Called from a handler on the scan thread, the pass under way is this very call's caller.
    if (m_scanThread.load() == std::this_thread::get_id()) return;
    std::unique_lock lock(m_passMutex);
    m_passEnded.wait(lock, [this] { return !m_inLoopScan.load(); });
}

void SerialManager::enableKeepAlive(bool enable) { m_enableKeepalive = enable; }

void SerialManager::threadScan() {
    // m_running was set by start; setting it again here would undo a stop that came first.
    m_scanThread = std::this_thread::get_id();
    std::int32_t failureCounter = 0;
    m_scanning = true;
    m_enableKeepalive = true;

    while (m_running && failureCounter < 2) {
        m_deviceManager->setConnectionState(Scanning);
        try {
            scanPass(failureCounter);
        } catch (...) {
            m_connected = false;
            Logger::getInstance().logError("SerialManager threadScan: %s",
                                           describeCurrentException().c_str());
        }
        {
            std::lock_guard lock(m_passMutex);
            m_inLoopScan = false;
        }
        m_passEnded.notify_all();
        if (m_running) {
            pauseUnlessStopped(SCAN_PAUSE);
            ++failureCounter;
        }
    }
    // A pass cut short by an exception after stop may have left its channel open.
    stopAndDropSerial();
    m_deviceManager->setConnectionState(Disconnected);
    setRunning(false);
}

void SerialManager::scanPass(std::int32_t& failureCounter) {
    if (!m_scanning) return;
    m_inLoopScan = true;
    stopAndDropSerial();  // one left open by an interrupted pass

    const std::vector<std::string> ports = getPorts();
    std::size_t index = 0;
    while (index < ports.size() && m_scanning && m_running) {
        const auto serial = SerialCommunication::create();
        replaceSerial(serial);
        serial->setPortName(ports[index]);
        if (serial->start()) {
            const bool alive = m_deviceManager->readRevision().has_value();
            if (alive) connectedLoop(failureCounter);
            m_deviceManager->setConnectionState(m_running ? Scanning : Disconnecting);
        }
        m_connected = false;
        stopAndDropSerial();
        if (m_running) {
            ++index;
            pauseUnlessStopped(SCAN_PAUSE);
        }
    }
}

bool SerialManager::connectedLoop(std::int32_t& failureCounter) {
    bool alive = true;
    while (m_running && currentSerial() && alive && m_scanning) {
        m_deviceManager->setConnectionState(Connected);
        failureCounter = 0;
        m_connected = true;
        // A stop ends the pause at once; the battery read is then not begun.
        if (!pauseUnlessStopped(KEEPALIVE_PAUSE)) break;
        if (m_enableKeepalive) alive = m_deviceManager->readVBatt() != VAL_UNDEF;
    }
    return alive;
}

}  // namespace vornix
