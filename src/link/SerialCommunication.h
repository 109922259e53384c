// One open serial port (a channel): owns the SerialPort and the port's one reader, a thread
// that cuts the byte stream into frames and posts each as "ComOnIncomingFrame"; writes frames,
// posting each as "ComOnOutcomingFrame"; a hang-up of the port is posted once as "ComOnHangUp"
// (the device end closed: a cable pulled, a stand-in gone, even if a new terminal takes the
// port's name at once). An exchange waiting for its replies is woken by the reader after each
// line it has posted (sendAndCollect). Created, started and stopped by the scan thread; written
// to by whichever thread makes a request. The read thread is a member, joined by stop() and by
// the destructor; the channel must not be destroyed on its own read thread (by an observer of
// its frames dropping the last reference to it).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "link/SerialPort.h"
#include "link/Timing.h"
#include "support/FrameBuffer.h"
#include "support/Result.h"

namespace vornix {

class SerialCommunication {
public:
    // A frame being collected is dropped once it grows past this many bytes without a line
    // feed (a peer at the wrong baud rate sends endless bytes); a line of exactly this many
    // bytes is kept.
    static constexpr std::size_t MAX_FRAME_BYTES = std::size_t{64} * 1024;

    static std::shared_ptr<SerialCommunication> create();
    SerialCommunication() = default;
    ~SerialCommunication();
    SerialCommunication(const SerialCommunication&) = delete;
    SerialCommunication& operator=(const SerialCommunication&) = delete;

    void setPortName(const std::string& name);
    std::string getPortName() const;

    // Opens the port (a network port within the reply time-out of `timing`) and starts its
    // reader; once per channel. The error says why not (the open's reason and errno when the
    // port did not open).
    Result<void> start(const Timing& timing = {});
    // Ends the reader at once and closes the port; returns only after the reader has ended
    // (nothing of the channel is touched by it afterwards). Called by an observer on the read
    // thread itself, the reader ends (and closes the port) as soon as the observer returns.
    void stop();
    bool isRunning() const;
    // True once the port has hung up or failed (see SerialPort::broken).
    bool isPortBroken() const;

    // Each writes the frame whole and then posts it as "ComOnOutcomingFrame". A failed or short
    // write is logged as one error line naming the port and errno, posts nothing and gives false.
    bool insertByteFrameToSend(const FrameBuffer& frame);
    bool sendFrame(const FrameBuffer& frame);
    bool insertStringFrameToSend(const std::string& text);
    void postIncomingFrameNotification(const FrameBuffer& frame);
    void postOutcomingFrameNotification(const FrameBuffer& frame);

    // Writes the frame, then waits while the reader posts the lines that come, until `done()`
    // holds, `deadline` passes, `cancel` is requested or the port is stopped or breaks. `done`
    // is asked after each line posted (with no lock of the channel held). False only when the
    // write failed, or when called on the read thread itself (which could never hand itself
    // a line).
    bool sendAndCollect(const FrameBuffer& frame, std::chrono::steady_clock::time_point deadline,
                        const std::stop_token& cancel, const std::function<bool()>& done);

    // An exchange gave up waiting: noted in a session being recorded (nothing else).
    void noteReplyTimeOut(std::size_t awaited, std::size_t received);

    static std::vector<std::string> getSerialPortPaths();

private:
    void readLoop(const std::stop_token& stop, SerialPort& port);
    void handOutLines(SerialPort& port);
    void handOutLine(const FrameBuffer& buffer, ReadEnd end);
    // The port hung up or failed: posted once as "ComOnHangUp".
    void noteBroken();
    // A line was posted (or an observer of it failed): a waiting exchange looks again.
    void lineHandedOut();
    // No more lines for an exchange: the port stopped, broke, or the reader ended.
    void endExchanges();
    // The reader's last step: the port is closed and dropped.
    void closePort();

    mutable std::mutex m_portMutex;  // guards m_port (dropped at the close) and each write
    std::unique_ptr<SerialPort> m_port;
    mutable std::mutex m_portNameMutex;  // guards m_portName
    std::string m_portName;
    std::mutex m_stateMutex;  // guards the changes of m_running and m_started
    std::atomic<bool> m_running{false};
    bool m_started = false;  // a channel serves one cycle
    std::atomic<bool> m_hangUpPosted{false};
    // Skipping the rest of an over-long line; used on the read thread only.
    bool m_discarding = false;

    // The hand-off to a waiting exchange: a count of the lines posted, and whether more can come.
    std::mutex m_handOffMutex;
    std::condition_variable_any m_lineHandedOut;
    std::uint64_t m_linesHandedOut = 0;
    bool m_linesEnded = false;

    std::mutex m_joinMutex;                     // one join of the reader at a time
    std::atomic<std::thread::id> m_readerId{};  // set by the reader as it begins
    std::jthread m_reader;                      // last: it ends before anything it uses goes
};

}  // namespace vornix
