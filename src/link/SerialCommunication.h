// One open serial port (a channel): opens it through the driver, runs a read thread that cuts
// the byte stream into frames and posts each as "ComOnIncomingFrame", and writes frames,
// posting each as "ComOnOutcomingFrame"; a hang-up of the port is posted once as "ComOnHangUp"
// (the device end closed: a cable pulled, a stand-in gone, even if a new terminal takes the
// port's name at once). An exchange reads and posts its own replies on its
// thread (sendAndCollect) while the read thread sleeps. Created, started and stopped by the scan
// thread; written to by whichever thread makes a request. Always held by std::shared_ptr: the read
// thread keeps its channel alive until it ends.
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

#include "link/serial.h"
#include "support/FrameBuffer.h"

namespace vornix {

class SerialCommunication : public std::enable_shared_from_this<SerialCommunication> {
public:
    // A frame being collected is dropped once it grows past this many bytes without a line
    // feed (a peer at the wrong baud rate sends endless bytes); a line of exactly this many
    // bytes is kept.
    static constexpr std::size_t MAX_FRAME_BYTES = std::size_t{64} * 1024;

    static std::shared_ptr<SerialCommunication> create();

    void setPortName(const std::string& name);
    std::string getPortName() const;

    bool start();
    // Ends the read thread at once and closes the port; returns only after the read thread has
    // ended (nothing of the channel is touched by it afterwards).
    void stop();
    bool isRunning() const;
    // True once the port has hung up or failed (see is_port_broken).
    bool isPortBroken() const;

    // Each writes the frame whole and then posts it as "ComOnOutcomingFrame". A failed or short
    // write is logged as one error line naming the port and errno, posts nothing and gives false.
    bool insertByteFrameToSend(const FrameBuffer& frame);
    bool sendFrame(const FrameBuffer& frame);
    bool insertStringFrameToSend(const std::string& text);
    void postIncomingFrameNotification(const FrameBuffer& frame);
    void postOutcomingFrameNotification(const FrameBuffer& frame);

    // Writes the frame and then reads the port on the calling thread, handing on every line
    // read as the read thread would, until `done()` holds, `deadline` passes, `cancel` is
    // requested or the port is stopped or breaks. The replies
    // so reach their waiting caller with no hand-off between threads. False only when the
    // write failed.
    bool sendAndCollect(const FrameBuffer& frame, std::chrono::steady_clock::time_point deadline,
                        std::stop_token cancel, const std::function<bool()>& done);

    // An exchange gave up waiting: noted in a session being recorded (nothing else).
    void noteReplyTimeOut(std::size_t awaited, std::size_t received);

    void deviceFrameCheck();
    void readThread();

    static std::vector<std::string> getSerialPortPaths();

    SerialCommunication(const SerialCommunication&) = delete;
    SerialCommunication& operator=(const SerialCommunication&) = delete;
    ~SerialCommunication();

private:
    SerialCommunication();
    // Frame and post each whole line the turn holds, or the one line given: the same for the
    // read thread and for an exchange.
    void handOutLines(ReadTurn& turn);
    void handOutLine(const FrameBuffer& buffer, ReadEnd end);
    // The port hung up or failed (a read found it broken): posted once as "ComOnHangUp", on
    // whichever thread found it.
    void noteBroken();

    std::atomic<std::int32_t> port_f_desc{-1};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_hangUpPosted{false};
    // Held while a frame is written and while the port is closed, so that a send from another
    // thread never writes to a descriptor number that has just been closed and reused.
    std::mutex m_descriptorMutex;
    mutable std::mutex m_portNameMutex;  // guards m_portName (read on the read thread)
    std::string m_portName;
    std::vector<FrameBuffer> m_sendBuffer;  // kept for the interface; nothing fills it
    // Guards the changes of m_running and m_stopped, so that stop() and the read thread's idle
    // wait wake at once through m_stateChanged.
    std::mutex m_stateMutex;
    std::condition_variable m_stateChanged;
    // Skipping the rest of an over-long line; used under the port's read turn only.
    bool m_discarding = false;
    std::atomic<std::thread::id> m_readThread{};  // stop() must not wait for its own thread
};

}  // namespace vornix
