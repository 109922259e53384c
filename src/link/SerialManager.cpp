#include "link/SerialManager.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <thread>
#include <utility>

#include "link/DeviceProtocol.h"
#include "link/Globals.h"
#include "link/PortDiagnostics.h"
#include "link/SerialCommunication.h"
#include "support/Backtrace.h"
#include "support/Converter.h"
#include "support/Logger.h"

namespace vornix {

namespace {

using namespace std::chrono_literals;

// Upper bound of one exchange's wait, so that a huge count times time-out cannot overflow.
constexpr std::uint64_t MAX_WAIT_MS = 24ull * 3600 * 1000;

// Exchanges on one port wait for one another across the SerialManagers of the process, so that
// an earlier connection's scan thread still finishing and a new connection's exchanges do not
// meet on the wire. A manager bound to one port takes that port's lock, so that managers of
// different ports (a station's units) exchange at the same time; two ports share a lock only
// by hash, which costs a wait, never safety. Statics with trivial destructors: detached threads
// may still take them while the process exits.
std::mutex& exchangeLockFor(const std::optional<std::vector<std::string>>& fixedPorts) {
    static std::mutex scanning;
    static std::array<std::mutex, 64> byPort;
    if (!fixedPorts || fixedPorts->size() != 1) return scanning;
    return byPort[std::hash<std::string>{}(fixedPorts->front()) % byPort.size()];
}

bool isAscii(const std::vector<std::uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b < 0x80; });
}

// The frame as text for the log, whole: control and non-ASCII bytes as \xNN, its LF CR as is.
std::string logText(const std::vector<std::uint8_t>& bytes) {
    return Converter::getInstance().bytesToLogText(bytes);
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::vector<std::string> getPorts(const std::optional<std::vector<std::string>>& fixedPorts) {
    if (fixedPorts) return *fixedPorts;
    std::vector<std::string> ports;
    for (auto& path : SerialCommunication::getSerialPortPaths()) {
        // The entry's own name: a folder named after the product makes no file in it a port.
        const std::string name = std::filesystem::path(path).filename().string();
        if (name.find(PRODUCT_WORD) != std::string::npos) ports.push_back(std::move(path));
    }
    return ports;
}

std::shared_ptr<SerialManager> SerialManager::create(
    std::weak_ptr<SerialManagerOwner> owner, std::optional<std::vector<std::string>> fixedPorts,
    Timing timing) {
    return std::make_shared<SerialManager>(Token{}, std::move(owner), std::move(fixedPorts),
                                           timing);
}

SerialManager::SerialManager(Token, std::weak_ptr<SerialManagerOwner> owner,
                             std::optional<std::vector<std::string>> fixedPorts, Timing timing)
    : m_lock(exchangeLockFor(fixedPorts)),
      m_owner(owner.lock().get()),
      m_ownerRef(std::move(owner)),
      m_fixedPorts(std::move(fixedPorts)),
      m_timing(timing),
      m_threadEnd(std::make_shared<ThreadEnd>()) {}

SerialManager::~SerialManager() { unregisterHandlers(); }

bool SerialManager::start() {
    std::shared_ptr<SerialManagerOwner> keeper = m_ownerRef.lock();
    if (!keeper || m_owner == nullptr) return false;
    setRunning(true);
    {
        std::lock_guard lock(m_exchangeStopMutex);
        m_exchangeStop = std::stop_source();
    }
    stopAndDropSerial();

    // The handlers hold the owner only weakly: a frame from any channel may arrive while the
    // owner is going away, and then it reaches nobody.
    std::weak_ptr<SerialManagerOwner> owner = m_ownerRef;
    auto& center = EventCenter::defaultCenter();
    std::vector<ObserverToken> handlers;
    handlers.push_back(
        center.addObserver(this, ComOnIncomingFrame, [this, owner](const Event& event) {
            if (const auto alive = owner.lock()) eventIncomingFrame(event);
        }));
    handlers.push_back(
        center.addObserver(this, ComOnOutcomingFrame, [this, owner](const Event& event) {
            if (const auto alive = owner.lock()) eventOutcomingFrame(event);
        }));
    handlers.push_back(center.addObserver(this, ComOnHangUp, [this, owner](const Event& event) {
        // The held device's port hung up: the link has ended, whatever name the port has now.
        if (const auto alive = owner.lock(); alive && event.sender == currentSerial().get())
            reportFailedRead(m_identifiedConnection);
    }));
    {
        // A second start replaces the first one's handlers rather than doubling them.
        std::lock_guard lock(m_handlersMutex);
        std::swap(m_handlers, handlers);
    }

    {
        std::lock_guard lock(m_threadEnd->mutex);
        if (!m_threadEnd->ended) return true;  // the scan thread runs already
        m_threadEnd->ended = false;
    }
    std::thread([self = shared_from_this(), keeper = std::move(keeper),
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
    // An exchange still waiting can get no reply any more (the handlers are gone): end it now
    // instead of at its time-out, so that the scan thread and the caller's stop end at once.
    std::lock_guard lock(m_exchangeStopMutex);
    m_exchangeStop.request_stop();
}

void SerialManager::unregisterHandlers() {
    std::vector<ObserverToken> handlers;
    {
        std::lock_guard lock(m_handlersMutex);
        std::swap(m_handlers, handlers);
    }
    // Removed here, outside the lock: a handler's release must not wait for it.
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

std::uint64_t SerialManager::getConnectionNumber() const { return m_connectionNumber; }

std::uint64_t SerialManager::getIdentifiedConnection() const { return m_identifiedConnection; }

bool SerialManager::waitUntilStopped(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_threadEnd->mutex);
    return m_threadEnd->changed.wait_for(lock, timeout, [this] { return m_threadEnd->ended; });
}

ScanReport SerialManager::getScanReport() const {
    std::lock_guard lock(m_reportMutex);
    return m_scanReport;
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

bool SerialManager::isPortBroken() const {
    const auto serial = currentSerial();
    return serial && serial->isPortBroken();
}

std::shared_ptr<SerialCommunication> SerialManager::channelFor(std::uint64_t connection,
                                                               const char* caller) const {
    std::uint64_t held = 0;
    {
        // The connection and its channel are read together: the scan loop clears the one
        // before it drops the other, so an exchange never reaches a later connection's port.
        std::lock_guard lock(m_serialMutex);
        if (connection == SCAN_LOOP_EXCHANGE) {
            if (m_serial && std::this_thread::get_id() == m_scanThread.load()) return m_serial;
        } else {
            held = m_identifiedConnection;
            if (held != 0 && (connection == 0 || connection == held)) return m_serial;
        }
    }
    auto& logger = Logger::getInstance();
    if (connection == SCAN_LOOP_EXCHANGE) {
        logger.logError("%s : Not the scan loop", caller);
    } else if (held == 0) {
        logger.logError("%s : No identified device", caller);
    } else {
        logger.logError("%s : Connection %llu has ended", caller,
                        static_cast<unsigned long long>(connection));
    }
    return nullptr;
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

void SerialManager::awaitReplies(std::uint8_t request, std::int32_t numResponses) {
    std::lock_guard exchange(m_lock);
    awaitRepliesLocked(request, numResponses);
}

void SerialManager::awaitRepliesLocked(std::uint8_t request, std::int32_t numResponses) {
    std::lock_guard lock(m_responseMutex);
    m_lResponseFrames.clear();
    m_awaitedLetters = DeviceProtocol::awaitedReplyLetters(request);
    m_numRequestedFrames = numResponses;
}

std::optional<FrameList> SerialManager::sendWithResponses(
    std::uint8_t letter, const std::uint8_t* content, std::uint64_t contentLength,
    std::int32_t numResponses, std::uint64_t timeout, std::uint64_t connection,
    ExchangeOutcome* outcome) {
    ExchangeOutcome ignored = ExchangeOutcome::NotSent;
    ExchangeOutcome& ended = outcome != nullptr ? *outcome : ignored;
    ended = ExchangeOutcome::NotSent;
    FrameList result;
    std::lock_guard exchange(m_lock);
    const auto serial = channelFor(connection, "SerialManager sendWithResponses");
    if (!serial) return std::nullopt;

    const std::size_t awaited = numResponses > 0 ? static_cast<std::size_t>(numResponses) : 0;
    awaitRepliesLocked(letter, numResponses);

    // This thread reads the replies itself, so the exchange ends as soon as the last awaited
    // one is in; the limit is the count times the per-reply time-out.
    const std::uint64_t limitMs =
        awaited == 0 ? 0 : (timeout > MAX_WAIT_MS / awaited ? MAX_WAIT_MS : awaited * timeout);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    const auto complete = [&] {
        std::lock_guard lock(m_responseMutex);
        return m_lResponseFrames.size() >= awaited || !m_running.load();
    };
    // Nothing can answer a request that never left: fail now, not at the time-out (the failed
    // write has logged its error line; the awaited count stays, as after a time-out).
    const FrameBuffer frame = createFrame(letter, content, contentLength);
    std::stop_token cancel;
    {
        std::lock_guard lock(m_exchangeStopMutex);
        cancel = m_exchangeStop.get_token();
    }
    if (!serial->sendAndCollect(frame, deadline, cancel, complete)) return std::nullopt;
    ended = ExchangeOutcome::NoAnswer;

    std::unique_lock lock(m_responseMutex);
    if (m_lResponseFrames.size() < awaited) {
        const std::size_t received = m_lResponseFrames.size();
        lock.unlock();
        // A stop ends the wait early too; only a wait that ran out is a time-out.
        if (m_running) serial->noteReplyTimeOut(awaited, received);
        Logger::getInstance().logError(
            "SerialManager sendWithResponses : Did not get enough responses");
        return std::nullopt;
    }
    // Checked while the list is still held, so a late frame cannot slip in between the replies.
    while (!m_lResponseFrames.empty()) {
        const FrameBuffer& reply = m_lResponseFrames.front();
        if (!reply || !DeviceProtocol::isValidReply(*reply)) {
            ended = ExchangeOutcome::Malformed;
            lock.unlock();
            Logger::getInstance().logError(
                "SerialManager sendWithResponses : Invalid frame received");
            return std::nullopt;
        }
        result.push_back(reply);
        m_lResponseFrames.pop_front();
    }
    ended = ExchangeOutcome::Answered;
    return result;
}

bool SerialManager::sendWithoutResponse(std::uint8_t letter, const std::uint8_t* content,
                                        std::uint64_t contentLength, std::uint64_t connection) {
    std::lock_guard exchange(m_lock);
    const auto serial = channelFor(connection, "SerialManager sendWithoutResponse");
    if (!serial) return false;
    return serial->insertByteFrameToSend(createFrame(letter, content, contentLength));
}

void SerialManager::eventOutcomingFrame(const Event& event) {
    if (event.sender != currentSerial().get()) return;  // another connection's channel
    const FrameBuffer frame = event.payload.frameValue("data");
    Logger::getInstance().logDebug(" => : %s",
                                   Converter::getInstance().bytesToByteString(frame).c_str());
}

void SerialManager::eventIncomingFrame(const Event& event) {
    const FrameBuffer frame = event.payload.frameValue("data");
    if (!frame) return;
    // Every channel of the process posts under the same name: only our own channel's frames
    // can answer our requests.
    if (event.sender != currentSerial().get()) return;
    auto& logger = Logger::getInstance();
    const bool ascii = isAscii(*frame);
    const std::string text = logText(*frame);

    if (ascii &&
        (startsWith(text, MONITOR_MOTOR_PREFIX) || startsWith(text, MONITOR_MOTOR_DONE_PREFIX))) {
        logger.logDebug(" <= MONITOR : %s", text.c_str());
        noteMonitorFrame(startsWith(text, MONITOR_MOTOR_DONE_PREFIX));
        if (m_owner != nullptr) m_owner->onMonitorFrameReceived(frame);
        return;
    }
    bool reply = false;
    {
        std::lock_guard lock(m_responseMutex);
        const std::int32_t requested = m_numRequestedFrames;
        // A frame under a letter the request does not await is no reply of it (a late answer
        // to an earlier request, say); for a request of unknown replies every frame may be.
        const bool awaitedLetter =
            !m_awaitedLetters ||
            (!frame->empty() &&
             m_awaitedLetters->find(static_cast<char>(frame->front())) != std::string_view::npos);
        if (awaitedLetter && requested > 0 &&
            m_lResponseFrames.size() < static_cast<std::size_t>(requested)) {
            // Logged before the waiting exchange can see the frame, so the log keeps the order.
            logger.logDebug(" <= RESPONSE : %s", text.c_str());
            m_lResponseFrames.push_back(frame);
            reply = true;
        }
    }
    if (reply) return;  // the exchange that awaits it reads the port itself
    if (ascii && DeviceProtocol::isWellFormed(text)) {
        logger.logDebug(" <= UNSOLICITED : %s", text.c_str());
    } else {
        logger.logError("Unsolicited incoming frame : Misformed frame received");
    }
}

// ---- loss and the motor test ---------------------------------------------------------------

void SerialManager::reportFailedRead(std::uint64_t connection) {
    if (connection == 0 || connection != m_identifiedConnection) return;
    {
        std::lock_guard lock(m_runMutex);
        m_readFailed = true;
    }
    m_runChanged.notify_all();
}

void SerialManager::motorTestStarted() {
    std::lock_guard lock(m_motorMutex);
    m_motorTestRunning = true;
    m_motorPassEnds = 0;
    m_lastMonitorFrame = Clock::now();
}

void SerialManager::noteMonitorFrame(bool passEnd) {
    std::lock_guard lock(m_motorMutex);
    m_lastMonitorFrame = Clock::now();
    if (!m_motorTestRunning || !passEnd) return;
    if (++m_motorPassEnds >= 2) {
        // The test's second pass has ended: the keep-alive takes over again.
        m_motorTestRunning = false;
        m_enableKeepalive = true;
    }
}

std::optional<SerialManager::Clock::time_point> SerialManager::nextCheck(
    Clock::time_point lastCheck) {
    if (!m_enableKeepalive) {
        std::lock_guard lock(m_motorMutex);
        if (!m_motorTestRunning) return std::nullopt;  // the caller's own reads watch the link
        // A motor test that sends no monitor frame for the silence limit is over (the device
        // missed the command, or has finished without its pass ends reaching us).
        if (Clock::now() - m_lastMonitorFrame < m_timing.motorTestSilenceLimit) {
            // A running test shows the device alive; a silent one is checked with a read.
            return std::max(lastCheck, m_lastMonitorFrame) + m_timing.motorTestSilenceCheck;
        }
        m_motorTestRunning = false;
        m_enableKeepalive = true;
        Logger::getInstance().logDebug(
            "SerialManager motor test: No monitor frame for %lld ms, test ended",
            static_cast<long long>(m_timing.motorTestSilenceLimit.count()));
    }
    return lastCheck + m_timing.keepAlivePeriod;
}

void SerialManager::markConnectChecked(std::uint64_t connection) {
    {
        std::lock_guard lock(m_checkMutex);
        m_checkedConnection = std::max(m_checkedConnection, connection);
    }
    m_checkDone.notify_all();
}

bool SerialManager::waitForConnectCheck(std::uint64_t connection,
                                        std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_checkMutex);
    return m_checkDone.wait_for(lock, timeout, [&] { return m_checkedConnection >= connection; });
}

// ---- the scan loop -------------------------------------------------------------------------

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

    // Two passes in a row without a device end the scan.
    while (m_running && failureCounter < 2) {
        m_owner->setConnectionState(Scanning);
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
            pauseUnlessStopped(m_timing.scanPause);
            ++failureCounter;
        }
    }
    // A pass cut short by an exception after stop may have left its channel open.
    {
        std::lock_guard lock(m_serialMutex);
        m_identifiedConnection = 0;
    }
    stopAndDropSerial();
    m_owner->announceScanEnded();
    setRunning(false);
}

void SerialManager::scanPass(std::int32_t& failureCounter) {
    if (!m_scanning) return;
    m_inLoopScan = true;
    stopAndDropSerial();  // one left open by an interrupted pass

    ScanReport report;
    const std::vector<std::string> ports = getPorts(m_fixedPorts);
    for (std::size_t index = 0; index < ports.size() && m_scanning && m_running; ++index) {
        report.push_back(tryPort(ports[index], failureCounter));
        // Only a port that opened costs the pause; an entry that cannot hold a device is
        // passed at once.
        const ScanOutcome outcome = report.back().outcome;
        // A port never opened is a failure to open, whatever kept it closed: said at error
        // level with the reason (busy and its holder, denied and the group, vanished, ...).
        const bool opened = outcome == ScanOutcome::Silent || outcome == ScanOutcome::Connected;
        const std::string clause = describeScanCandidate(report.back());
        if (opened) {
            Logger::getInstance().logDebug("SerialManager scan: %s", clause.c_str());
        } else {
            Logger::getInstance().logError("SerialManager scan: %s", clause.c_str());
        }
        if (m_running && (outcome == ScanOutcome::Silent || outcome == ScanOutcome::Connected)) {
            pauseUnlessStopped(m_timing.scanPause);
        }
    }
    std::lock_guard lock(m_reportMutex);
    m_scanReport = std::move(report);
}

ScanCandidate SerialManager::tryPort(const std::string& path, std::int32_t& failureCounter) {
    if (auto unfit = unfitCandidate(path)) {
        // Not handed to the driver at all, but as unopened as a port the driver refused.
        Logger::getInstance().logError("Device didn't open");
        return *unfit;
    }

    const auto serial = SerialCommunication::create();
    replaceSerial(serial);
    serial->setPortName(path);
    if (!serial->start()) {
        stopAndDropSerial();
        return diagnoseFailedOpen(path);
    }
    ScanCandidate candidate;
    candidate.path = path;
    candidate.outcome = ScanOutcome::Silent;
    try {
        if (m_owner->identifyDevice()) {
            candidate.outcome = ScanOutcome::Connected;
            connectedLoop(failureCounter);
        }
    } catch (...) {
        // The pass is abandoned (threadScan logs why), but the link it held ends as after a
        // loss: through Scanning, with the port closed.
        try {
            m_owner->setConnectionState(m_running ? Scanning : Disconnecting);
        } catch (...) {
            Logger::getInstance().logError("SerialManager threadScan: %s",
                                           describeCurrentException().c_str());
        }
        stopAndDropSerial();
        throw;
    }
    m_owner->setConnectionState(m_running ? Scanning : Disconnecting);
    m_connected = false;
    stopAndDropSerial();
    return candidate;
}

void SerialManager::connectedLoop(std::int32_t& failureCounter) {
    {
        // Held before Connected is announced: the handlers of Connected may use the device.
        std::lock_guard lock(m_serialMutex);
        m_identifiedConnection = ++m_connectionNumber;
    }
    {
        std::lock_guard lock(m_runMutex);
        m_readFailed = false;
    }
    failureCounter = 0;
    m_connected = true;
    const std::uint64_t connection = m_identifiedConnection;
    // However this loop is left, an exception from a handler of Connected included, the
    // connection ends with it: no request goes to a device no keep-alive watches, and a command
    // waiting for the first read is let go.
    const struct LinkEnd {
        SerialManager& manager;
        std::uint64_t connection;
        ~LinkEnd() {
            {
                std::lock_guard lock(manager.m_serialMutex);
                manager.m_identifiedConnection = 0;
            }
            {
                std::lock_guard lock(manager.m_motorMutex);
                manager.m_motorTestRunning = false;
            }
            manager.markConnectChecked(connection);
        }
    } linkEnd{*this, connection};
    m_owner->setConnectionState(Connected);

    // The battery is read at once, so that it shows with the revision (whatever the
    // keep-alive's setting); then every 3 s while the keep-alive is on. The first read is no
    // part of the identification: without its answer the battery is unknown and the link
    // stands, and the keep-alive's own read decides as at every step.
    bool alive = true;
    if (m_running && m_scanning) m_owner->keepAlive();
    markConnectChecked(connection);
    Clock::time_point lastCheck = Clock::now();
    while (alive && m_running && m_scanning && currentSerial()) {
        const auto due = nextCheck(lastCheck);
        const auto now = Clock::now();
        if (due && *due <= now) {
            alive = m_owner->keepAlive();
            lastCheck = Clock::now();
            continue;
        }
        // A stop or a failed read of a caller ends the wait at once.
        std::unique_lock lock(m_runMutex);
        m_runChanged.wait_until(lock, due.value_or(now + m_timing.keepAlivePeriod),
                                [this] { return !m_running.load() || m_readFailed.load(); });
        if (m_readFailed) {
            lock.unlock();
            Logger::getInstance().logDebug(
                "SerialManager connectedLoop: A read failed, link ended");
            alive = false;
        }
    }
}

}  // namespace vornix
