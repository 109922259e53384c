#include "link/SerialCommunication.h"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "link/Globals.h"
#include "link/serial.h"
#include "support/Backtrace.h"
#include "support/Converter.h"
#include "support/ErrorText.h"
#include "support/EventCenter.h"
#include "support/Logger.h"

namespace vornix {

namespace {

// A text's characters as 16-bit code units (the text holds UTF-8); a byte that does not start
// a valid sequence stands for itself.
std::vector<std::uint16_t> utf16Units(const std::string& text) {
    std::vector<std::uint16_t> units;
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned lead = byteAt(i);
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) valid = (byteAt(i + k) & 0xC0) == 0x80;
        if (!valid) {
            units.push_back(static_cast<std::uint16_t>(lead));
            ++i;
            continue;
        }
        std::uint32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
        for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (byteAt(i + k) & 0x3Fu);
        if (code >= 0x10000) {
            code -= 0x10000;
            units.push_back(static_cast<std::uint16_t>(0xD800 + (code >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            units.push_back(static_cast<std::uint16_t>(code));
        }
        i += length;
    }
    return units;
}

}  // namespace

SerialCommunication::~SerialCommunication() { stop(); }

std::shared_ptr<SerialCommunication> SerialCommunication::create() {
    return std::make_shared<SerialCommunication>();
}

void SerialCommunication::setPortName(const std::string& name) {
    std::lock_guard lock(m_portNameMutex);
    m_portName = name;
}

std::string SerialCommunication::getPortName() const {
    std::lock_guard lock(m_portNameMutex);
    return m_portName;
}

bool SerialCommunication::isRunning() const { return m_running; }

bool SerialCommunication::isPortBroken() const {
    std::lock_guard lock(m_portMutex);
    return m_port && m_port->broken();
}

Result<void> SerialCommunication::start(const Timing& timing) {
    std::lock_guard state(m_stateMutex);
    // A channel serves one cycle: its reader, once ended, is not started again.
    if (m_started) return fail("the channel has been started already");
    const std::string name = getPortName();
    if (name.empty()) return fail("no port named");

    auto opened = SerialPort::open(name, timing);
    if (!opened) {
        Logger::getInstance().logError("Device didn't open");
        return opened.error();
    }
    SerialPort& port = **opened;
    Logger::getInstance().logDebug("SerialCommunication -> Device with file desc %d is open",
                                   port.fd());
    {
        std::lock_guard lock(m_portMutex);
        m_port = std::move(opened.value());
    }
    try {
        m_reader =
            std::jthread([this, &port](const std::stop_token& stop) { readLoop(stop, port); });
    } catch (const std::system_error& error) {
        closePort();
        Logger::getInstance().logError("Device didn't open");
        return fail(std::string("cannot start the port's reader: ") + error.what(),
                    error.code().value());
    }
    m_started = true;
    m_running = true;
    return ok();
}

void SerialCommunication::stop() {
    {
        std::lock_guard state(m_stateMutex);
        if (m_running.exchange(false)) {
            // The wait under way ends at once, and so does an exchange waiting for lines.
            m_reader.request_stop();
            endExchanges();
        }
    }
    // From the read thread itself (an observer of a frame) there is nothing to wait for: the
    // reader ends as the observer returns.
    if (m_readerId.load() == std::this_thread::get_id()) return;
    std::lock_guard join(m_joinMutex);
    if (m_reader.joinable()) m_reader.join();
}

void SerialCommunication::readLoop(const std::stop_token& stop, SerialPort& port) {
    m_readerId = std::this_thread::get_id();
    {
        const std::stop_callback wake(stop, [&port] { port.stop(); });
        while (!stop.stop_requested() && port.waitForBytes()) {
            const bool intact = port.fill();
            handOutLines(port);
            if (!intact) noteBroken();
        }
    }
    // What came of a line the device did not finish goes out with the stop.
    handOutLine(port.takeRest(), ReadEnd::Stopped);
    endExchanges();
    closePort();
}

void SerialCommunication::closePort() {
    std::unique_ptr<SerialPort> closing;
    {
        // Taken under the lock of the writes, so that no write is under way on it.
        std::lock_guard lock(m_portMutex);
        closing = std::move(m_port);
    }
    if (!closing) return;
    const int fd = closing->fd();
    closing.reset();
    Logger::getInstance().logDebug("Serial communication -> Device with file desc %d is closed",
                                   fd);
}

void SerialCommunication::noteBroken() {
    endExchanges();
    if (m_hangUpPosted.exchange(true)) return;
    Logger::getInstance().logDebug("SerialCommunication -> Device with file desc %d hung up",
                                   [this] {
                                       std::lock_guard lock(m_portMutex);
                                       return m_port ? m_port->fd() : -1;
                                   }());
    EventCenter::defaultCenter().postNotification(ComOnHangUp, this);
}

void SerialCommunication::endExchanges() {
    {
        std::lock_guard lock(m_handOffMutex);
        m_linesEnded = true;
    }
    m_lineHandedOut.notify_all();
}

bool SerialCommunication::sendAndCollect(const FrameBuffer& frame,
                                         std::chrono::steady_clock::time_point deadline,
                                         const std::stop_token& cancel,
                                         const std::function<bool()>& done) {
    if (m_readerId.load() == std::this_thread::get_id()) {
        Logger::getInstance().logError(
            "SerialCommunication sendAndCollect : An exchange cannot wait on the read thread");
        return false;
    }
    std::unique_lock lock(m_handOffMutex);
    // Counted before the request leaves, so that no reply posted after it goes unnoticed.
    std::uint64_t seen = m_linesHandedOut;
    lock.unlock();
    if (!sendFrame(frame)) return false;
    while (!done()) {
        lock.lock();
        const bool more = m_lineHandedOut.wait_until(
            lock, cancel, deadline, [&] { return m_linesHandedOut != seen || m_linesEnded; });
        if (!more || m_linesEnded) return true;
        seen = m_linesHandedOut;
        lock.unlock();
    }
    return true;
}

void SerialCommunication::noteReplyTimeOut(std::size_t awaited, std::size_t received) {
    std::lock_guard lock(m_portMutex);
    if (m_port) m_port->noteReplyTimeOut(awaited, received);
}

void SerialCommunication::handOutLines(SerialPort& port) {
    // One byte over the cap tells a line of exactly MAX_FRAME_BYTES from a longer one.
    ReadEnd end = ReadEnd::Stopped;
    while (auto line = port.takeLine(END_1, MAX_FRAME_BYTES + 1, end)) handOutLine(*line, end);
}

void SerialCommunication::handOutLine(const FrameBuffer& buffer, ReadEnd end) {
    try {
        if (end == ReadEnd::Limit) {
            // One line for the whole over-long line, however many pieces of it follow.
            if (!m_discarding) {
                Logger::getInstance().logError(
                    "SerialCommunication deviceFrameCheck : Frame too long, dropped");
            }
            m_discarding = true;
            return;
        }
        if (m_discarding) {
            // The tail of an over-long line; the next line feed starts a fresh frame.
            m_discarding = false;
            return;
        }

        // The device ends a line with LF CR. Cutting at the LF leaves the CR in the stream,
        // where it opens the next line: remove that one, and give the frame back its LF CR.
        if (buffer->size() > 2) {
            if (buffer->front() == END_2) buffer->erase(buffer->begin());
            buffer->push_back(END_1);
            buffer->push_back(END_2);
            postIncomingFrameNotification(buffer);
            lineHandedOut();
        }
    } catch (...) {
        // Also what an observer of the incoming frame raised: the reading goes on.
        Logger::getInstance().logDebug("SerialCommunication deviceFrameCheck : %s",
                                       describeCurrentException().c_str());
        lineHandedOut();
    }
}

void SerialCommunication::lineHandedOut() {
    {
        // After the post: its observers have taken the line when a waiting exchange looks.
        std::lock_guard lock(m_handOffMutex);
        ++m_linesHandedOut;
    }
    m_lineHandedOut.notify_all();
}

bool SerialCommunication::insertByteFrameToSend(const FrameBuffer& frame) {
    return sendFrame(frame);
}

bool SerialCommunication::sendFrame(const FrameBuffer& frame) {
    bool written = false;
    int error = 0;
    {
        std::lock_guard lock(m_portMutex);
        if (!m_port) {
            error = EBADF;
        } else if (const Result<void> sent = send_frame(*m_port, frame); !sent) {
            error = sent.error().code;
        } else {
            written = true;
        }
    }
    if (!written) {
        // The caller's operation fails at once: a frame that never left cannot be answered.
        Logger::getInstance().logError(
            "SerialCommunication sendFrame : Write to %s failed - %s(%d)", getPortName().c_str(),
            errorText(error).c_str(), error);
        return false;
    }
    postOutcomingFrameNotification(frame);
    return true;
}

bool SerialCommunication::insertStringFrameToSend(const std::string& text) {
    FrameBuffer buffer = makeFrameBuffer();
    for (const std::uint16_t unit : utf16Units(text)) {
        buffer->push_back(static_cast<std::uint8_t>(unit & 0xFF));
    }
    Logger::getInstance().logDebug("Inserting data to send buffer : %s",
                                   Converter::getInstance().bytesToLogText(*buffer).c_str());
    return sendFrame(buffer);
}

void SerialCommunication::postIncomingFrameNotification(const FrameBuffer& frame) {
    EventCenter::defaultCenter().postNotification(ComOnIncomingFrame, this,
                                                  EventPayload("data", frame));
}

void SerialCommunication::postOutcomingFrameNotification(const FrameBuffer& frame) {
    EventCenter::defaultCenter().postNotification(ComOnOutcomingFrame, this,
                                                  EventPayload("data", frame));
}

std::vector<std::string> SerialCommunication::getSerialPortPaths() { return get_port_paths(); }

}  // namespace vornix
