#include "link/Exchange.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "link/DeviceProtocol.h"
#include "link/Globals.h"
#include "link/SerialCommunication.h"
#include "support/Converter.h"
#include "support/Logger.h"

namespace vornix {

namespace {

// Upper bound of one request's wait, so that a huge count times time-out cannot overflow.
constexpr std::uint64_t MAX_WAIT_MS = 24ull * 3600 * 1000;

bool isAscii(const std::vector<std::uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b < 0x80; });
}

// The frame as text for the log, whole: control and non-ASCII bytes as \xNN, its LF CR as is.
std::string logText(const std::vector<std::uint8_t>& bytes) {
    return Converter::getInstance().bytesToLogText(bytes);
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// How many handlers of exchanges this thread is inside.
thread_local int t_handlerDepth = 0;

// Counts the thread as inside a handler while it lives.
struct InHandler {
    InHandler() { ++t_handlerDepth; }
    ~InHandler() { --t_handlerDepth; }
    InHandler(const InHandler&) = delete;
    InHandler& operator=(const InHandler&) = delete;
};

}  // namespace

Exchange::Exchange(std::shared_ptr<SerialCommunication> channel) : m_channel(std::move(channel)) {
    // Every channel of the process posts under the same names: each registration compares the
    // sender with its own channel, kept by value, so that it never reads this object for
    // another port's frame.
    const void* const own = m_channel.get();
    auto& center = EventCenter::defaultCenter();
    m_observations.push_back(
        center.addObserver(this, ComOnIncomingFrame, [this, own](const Event& event) {
            if (event.sender == own) onIncomingFrame(event.payload.frameValue("data"));
        }));
    m_observations.push_back(
        center.addObserver(this, ComOnOutcomingFrame, [this, own](const Event& event) {
            if (event.sender == own) onOutgoingFrame(event.payload.frameValue("data"));
        }));
    m_observations.push_back(center.addObserver(this, ComOnHangUp, [this, own](const Event& event) {
        if (event.sender == own) onHangUp();
    }));
}

Exchange::~Exchange() {
    // The read thread has ended once the channel is stopped; no other thread can be inside
    // this object now (a caller holds it while it asks).
    close();
    m_observations.clear();
}

bool Exchange::inHandler() { return t_handlerDepth > 0; }

std::string Exchange::portName() const { return m_channel->getPortName(); }

bool Exchange::isPortBroken() const { return m_channel->isPortBroken(); }

void Exchange::setMonitorHandler(MonitorHandler handler) {
    std::lock_guard lock(m_handlerMutex);
    m_onMonitor = std::move(handler);
}

void Exchange::setHangUpHandler(HangUpHandler handler) {
    std::lock_guard lock(m_handlerMutex);
    m_onHangUp = std::move(handler);
}

void Exchange::cancel() { m_cancel.request_stop(); }

void Exchange::close() {
    cancel();
    m_channel->stop();
    std::lock_guard lock(m_handlerMutex);
    m_onMonitor = nullptr;
    m_onHangUp = nullptr;
}

// ---- requests ------------------------------------------------------------------------------

void Exchange::clean() {
    std::lock_guard lock(m_responseMutex);
    m_responses.clear();
}

void Exchange::awaitReplies(std::uint8_t request, std::int32_t numResponses) {
    std::lock_guard exchange(m_lock);
    awaitRepliesLocked(request, numResponses);
}

void Exchange::awaitRepliesLocked(std::uint8_t request, std::int32_t numResponses) {
    std::lock_guard lock(m_responseMutex);
    m_responses.clear();
    m_awaitedLetters = DeviceProtocol::awaitedReplyLetters(request);
    m_numRequestedFrames = numResponses;
}

Error exchangeError(ExchangeOutcome outcome) {
    const char* what = "the request was answered";
    switch (outcome) {
        case ExchangeOutcome::NotSent:
            what = "the request was not sent";
            break;
        case ExchangeOutcome::NoAnswer:
            what = "did not get enough responses";
            break;
        case ExchangeOutcome::Malformed:
            what = "invalid frame received";
            break;
        case ExchangeOutcome::Answered:
            break;
    }
    return fail(what, static_cast<int>(outcome));
}

Result<FrameList> Exchange::request(std::uint8_t letter, const std::uint8_t* content,
                                    std::uint64_t contentLength, std::int32_t numResponses,
                                    std::uint64_t timeoutMs) {
    std::lock_guard exchange(m_lock);

    const std::size_t awaited = numResponses > 0 ? static_cast<std::size_t>(numResponses) : 0;
    awaitRepliesLocked(letter, numResponses);

    // This thread reads the replies itself, so the request ends as soon as the last awaited
    // one is in; the limit is the count times the per-reply time-out.
    const std::uint64_t limitMs =
        awaited == 0 ? 0 : (timeoutMs > MAX_WAIT_MS / awaited ? MAX_WAIT_MS : awaited * timeoutMs);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    const auto complete = [&] {
        std::lock_guard lock(m_responseMutex);
        return m_responses.size() >= awaited || m_cancel.stop_requested();
    };
    // Nothing can answer a request that never left: fail now, not at the time-out (the failed
    // write has logged its error line; the awaited count stays, as after a time-out).
    const FrameBuffer frame = DeviceProtocol::createFrame(letter, content, contentLength);
    if (!m_channel->sendAndCollect(frame, deadline, m_cancel.get_token(), complete))
        return exchangeError(ExchangeOutcome::NotSent);

    std::unique_lock lock(m_responseMutex);
    if (m_responses.size() < awaited) {
        const std::size_t received = m_responses.size();
        lock.unlock();
        // A cancel ends the wait early too; only a wait that ran out is a time-out.
        if (!m_cancel.stop_requested()) m_channel->noteReplyTimeOut(awaited, received);
        Logger::getInstance().logError(
            "SerialManager sendWithResponses : Did not get enough responses");
        return exchangeError(ExchangeOutcome::NoAnswer);
    }
    // Checked while the list is still held, so a late frame cannot slip in between the replies.
    FrameList result;
    while (!m_responses.empty()) {
        const FrameBuffer& reply = m_responses.front();
        if (!reply || !DeviceProtocol::isValidReply(*reply)) {
            lock.unlock();
            Logger::getInstance().logError(
                "SerialManager sendWithResponses : Invalid frame received");
            return exchangeError(ExchangeOutcome::Malformed);
        }
        result.push_back(reply);
        m_responses.pop_front();
    }
    return result;
}

Result<void> Exchange::send(std::uint8_t letter, const std::uint8_t* content,
                            std::uint64_t contentLength) {
    std::lock_guard exchange(m_lock);
    if (!m_channel->insertByteFrameToSend(
            DeviceProtocol::createFrame(letter, content, contentLength)))
        return exchangeError(ExchangeOutcome::NotSent);
    return ok();
}

// ---- the sorting of frames -----------------------------------------------------------------

void Exchange::onOutgoingFrame(const FrameBuffer& frame) {
    Logger::getInstance().logDebug(" => : %s",
                                   Converter::getInstance().bytesToByteString(frame).c_str());
}

void Exchange::onIncomingFrame(const FrameBuffer& frame) {
    if (!frame) return;
    auto& logger = Logger::getInstance();
    const bool ascii = isAscii(*frame);
    const std::string text = logText(*frame);

    if (ascii &&
        (startsWith(text, MONITOR_MOTOR_PREFIX) || startsWith(text, MONITOR_MOTOR_DONE_PREFIX))) {
        logger.logDebug(" <= MONITOR : %s", text.c_str());
        std::lock_guard lock(m_handlerMutex);
        const InHandler inside;
        if (m_onMonitor) m_onMonitor(frame, startsWith(text, MONITOR_MOTOR_DONE_PREFIX));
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
            m_responses.size() < static_cast<std::size_t>(requested)) {
            // Logged before the waiting request can see the frame, so the log keeps the order.
            logger.logDebug(" <= RESPONSE : %s", text.c_str());
            m_responses.push_back(frame);
            reply = true;
        }
    }
    if (reply) return;  // the request that awaits it reads the port itself
    if (ascii && DeviceProtocol::isWellFormed(text)) {
        logger.logDebug(" <= UNSOLICITED : %s", text.c_str());
    } else {
        logger.logError("Unsolicited incoming frame : Misformed frame received");
    }
}

void Exchange::onHangUp() {
    std::lock_guard lock(m_handlerMutex);
    const InHandler inside;
    if (m_onHangUp) m_onHangUp();
}

}  // namespace vornix
