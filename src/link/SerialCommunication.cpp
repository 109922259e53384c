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
#include "support/WakeEvent.h"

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

SerialCommunication::SerialCommunication() { m_sendBuffer.reserve(1); }

SerialCommunication::~SerialCommunication() = default;

std::shared_ptr<SerialCommunication> SerialCommunication::create() {
    return std::shared_ptr<SerialCommunication>(new SerialCommunication());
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

bool SerialCommunication::isPortBroken() const { return is_port_broken(port_f_desc); }

bool SerialCommunication::start() {
    // A channel serves one cycle: once its read thread has ended, stop() could no longer wait
    // for a second one.
    if (m_running || m_stopped) return false;
    const std::string name = getPortName();
    if (name.empty()) return false;

    const std::int32_t fd = open_serial_port(name.c_str());
    port_f_desc = fd;
    if (fd == -1) {
        Logger::getInstance().logError("Device didn't open");
        return false;
    }
    Logger::getInstance().logDebug("SerialCommunication -> Device with file desc %d is open", fd);

    {
        std::lock_guard lock(m_stateMutex);
        m_running = true;
    }
    try {
        // The thread keeps its channel alive until it ends, so the owner may drop its
        // reference as soon as stop() returns.
        std::thread([self = shared_from_this()] { self->readThread(); }).detach();
    } catch (const std::system_error&) {
        {
            std::lock_guard lock(m_stateMutex);
            m_running = false;
        }
        close_serial_port(fd);
        port_f_desc = -1;
        Logger::getInstance().logError("Device didn't open");
        return false;
    }
    return true;
}

void SerialCommunication::stop() {
    {
        std::lock_guard lock(m_stateMutex);
        if (!m_running) return;
        m_running = false;
    }
    m_stateChanged.notify_all();

    // The read under way returns at once with what it has; the read thread then sees the
    // cleared flag and ends. The port is closed only after that, so no read of this channel is
    // ever in a descriptor that is being closed, and nothing of the channel is touched by the
    // thread once stop() returns. Called from the read thread itself (an observer of a frame),
    // there is no read under way and the thread ends when the observer returns.
    const std::int32_t fd = port_f_desc;
    if (fd != -1) stop_reading(fd);
    if (m_readThread.load() != std::this_thread::get_id()) {
        std::unique_lock lock(m_stateMutex);
        m_stateChanged.wait(lock, [this] { return m_stopped.load(); });
    }

    std::lock_guard lock(m_descriptorMutex);
    if (fd != -1) {
        close_serial_port(fd);
        Logger::getInstance().logDebug("Serial communication -> Device with file desc %d is closed",
                                       fd);
        port_f_desc = -1;
    }
}

void SerialCommunication::readThread() {
    m_readThread = std::this_thread::get_id();
    while (m_running) deviceFrameCheck();
    {
        // What came of a line the device did not finish goes out with the stop, however the
        // loop above was ended (unless an exchange still holds the port: this thread never
        // waits for one).
        ReadTurn turn(port_f_desc, ReadTurn::Kind::Shared, std::try_to_lock);
        if (turn.held()) handOutLine(turn.takeRest(), ReadEnd::Stopped);
    }
    {
        std::lock_guard lock(m_stateMutex);
        m_stopped = true;
    }
    m_stateChanged.notify_all();
}

void SerialCommunication::deviceFrameCheck() {
    const std::int32_t fd = port_f_desc;
    // A gone device path, and a port that cannot be waited on, leave nothing to read until
    // stop(), which ends this wait; so does the stop itself.
    if (fd == -1 || !is_device_open(getPortName().c_str()) || !wait_for_bytes(fd)) {
        std::unique_lock lock(m_stateMutex);
        m_stateChanged.wait(lock, [this] { return !m_running.load(); });
        return;
    }
    // An exchange that began after the wake reads the bytes itself; this thread then waits again,
    // not for the exchange, so a stop called from inside an exchange never waits on it.
    ReadTurn turn(fd, ReadTurn::Kind::Shared, std::try_to_lock);
    if (!turn.held()) return;
    const bool intact = turn.fill();
    handOutLines(turn);
    if (!intact) noteBroken();
}

void SerialCommunication::noteBroken() {
    if (m_hangUpPosted.exchange(true)) return;
    Logger::getInstance().logDebug("SerialCommunication -> Device with file desc %d hung up",
                                   port_f_desc.load());
    EventCenter::defaultCenter().postNotification(ComOnHangUp, this);
}

bool SerialCommunication::sendAndCollect(const FrameBuffer& frame,
                                         std::chrono::steady_clock::time_point deadline,
                                         std::stop_token cancel,
                                         const std::function<bool()>& done) {
    WakeEvent cancelled;
    const std::stop_callback wake(cancel, [&cancelled] { cancelled.signal(); });
    // Taken before the request leaves, so that its replies cannot go to the read thread.
    ReadTurn turn(port_f_desc, ReadTurn::Kind::Exclusive);
    if (!sendFrame(frame)) return false;
    bool intact = true;
    while (intact && !done() && turn.waitForBytes(deadline, cancelled.fd())) {
        intact = turn.fill();
        handOutLines(turn);
    }
    if (!intact) noteBroken();
    return true;
}

void SerialCommunication::noteReplyTimeOut(std::size_t awaited, std::size_t received) {
    note_reply_time_out(port_f_desc, awaited, received);
}

void SerialCommunication::handOutLines(ReadTurn& turn) {
    // One byte over the cap tells a line of exactly MAX_FRAME_BYTES from a longer one.
    ReadEnd end = ReadEnd::Stopped;
    while (auto line = turn.takeLine(END_1, MAX_FRAME_BYTES + 1, end)) handOutLine(*line, end);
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
        }
    } catch (...) {
        // Also what an observer of the incoming frame raised: the reading goes on.
        Logger::getInstance().logDebug("SerialCommunication deviceFrameCheck : %s",
                                       describeCurrentException().c_str());
    }
}

bool SerialCommunication::insertByteFrameToSend(const FrameBuffer& frame) {
    return sendFrame(frame);
}

bool SerialCommunication::sendFrame(const FrameBuffer& frame) {
    bool written = false;
    int error = 0;
    {
        std::lock_guard lock(m_descriptorMutex);
        written = send_frame(port_f_desc, frame);
        error = errno;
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
