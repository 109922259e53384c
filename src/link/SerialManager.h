// The request/response exchange and the scan loop: sends one request at a time under the one
// process-wide exchange lock and collects its replies, sorts every incoming frame (read thread)
// into monitor frames, awaited replies and surplus frames, and runs the scan thread that finds,
// identifies and keeps alive the device. Owned by its DeviceManager (std::shared_ptr); the scan
// thread keeps both alive until it ends. Requests come from the scan, main and monitoring threads.
#pragma once

#include "support/EventCenter.h"
#include "support/FrameBuffer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vornix {

class DeviceManager;
class SerialCommunication;

class SerialManager : public std::enable_shared_from_this<SerialManager> {
    class Token {
        explicit Token() = default;
        friend class SerialManager;
    };

public:
    // `deviceManager` is the owner, referred to without owning it. With `fixedPorts` the scan
    // tries exactly those paths instead of the product-word candidates.
    static std::shared_ptr<SerialManager> create(
        DeviceManager* deviceManager,
        std::optional<std::vector<std::string>> fixedPorts = std::nullopt);
    SerialManager(Token, DeviceManager* deviceManager,
                  std::optional<std::vector<std::string>> fixedPorts);
    ~SerialManager();
    SerialManager(const SerialManager&) = delete;
    SerialManager& operator=(const SerialManager&) = delete;

    // Registers the frame handlers and starts the detached scan thread. Its owner must already
    // be held by a std::shared_ptr. Always true.
    bool start();
    // Ends the sorting of frames at once and tells the scan loop to end; does not wait.
    void stop();
    bool isConnected() const;

    // Absent when fewer than numResponses replies arrived within numResponses x timeout ms,
    // or when one of them fails the reply check; at once when the request could not be written.
    std::optional<FrameList> sendWithResponses(std::uint8_t letter, const std::uint8_t* content,
                                               std::uint64_t contentLength,
                                               std::int32_t numResponses, std::uint64_t timeout);
    // False when the request could not be written (no port open, or the write failed).
    bool sendWithoutResponse(std::uint8_t letter, const std::uint8_t* content,
                             std::uint64_t contentLength);
    FrameBuffer createFrame(std::uint8_t letter, const std::uint8_t* content,
                            std::uint64_t contentLength) const;
    // Empties the response list, without the exchange lock.
    void clean();

    void eventIncomingFrame(const Event& event);
    void eventOutcomingFrame(const Event& event);

    std::vector<std::string> getPorts() const;
    bool getScanning() const;
    // Returns once no scan pass is under way.
    void setScanning(bool scanning);
    std::string getPort() const;
    void enableKeepAlive(bool enable);
    void threadScan();

    // True once the scan thread has ended and let go of this object and its DeviceManager
    // (at once when it never started); false when `timeout` passed first.
    bool waitUntilStopped(std::chrono::milliseconds timeout) const;

private:
    // What the scan thread signals as its very last act; shared with the thread so that it
    // outlives this object when the thread holds the last reference.
    struct ThreadEnd {
        std::mutex mutex;  // guards ended
        std::condition_variable changed;
        bool ended = true;  // until start launches the thread
    };

    void scanPass(std::int32_t& failureCounter);
    bool connectedLoop(std::int32_t& failureCounter);
    // Sleeps `pause`, ending early once stop has been called; false when it was cut short.
    bool pauseUnlessStopped(std::chrono::milliseconds pause);
    void setRunning(bool running);
    std::shared_ptr<SerialCommunication> currentSerial() const;
    void replaceSerial(std::shared_ptr<SerialCommunication> serial);
    void stopAndDropSerial();
    // Writes a request on the current channel; false (logged) when there is none or it failed.
    bool sendRequest(const FrameBuffer& frame, const char* caller);
    void unregisterHandlers();

    mutable std::mutex m_serialMutex;  // guards m_serial only (senders copy it, scan thread sets it)
    std::shared_ptr<SerialCommunication> m_serial;
    std::mutex& m_lock;  // the one process-wide exchange lock

    std::mutex m_responseMutex;  // guards m_lResponseFrames (read thread appends, lock holder takes)
    std::condition_variable m_responseArrived;
    FrameList m_lResponseFrames;
    std::atomic<std::int32_t> m_numRequestedFrames{0};  // written only under m_lock

    std::atomic<bool> m_running{false};  // changed only under m_runMutex, so pauses wake at once
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_scanning{false};
    std::atomic<bool> m_inLoopScan{false};
    DeviceManager* const m_deviceManager;  // not owned: the owner; the scan thread keeps it alive
    std::atomic<bool> m_enableKeepalive{true};

    mutable std::mutex m_runMutex;  // guards the changes of m_running
    std::condition_variable m_runChanged;
    std::mutex m_passMutex;  // guards nothing but the wait for m_inLoopScan in setScanning
    std::condition_variable m_passEnded;

    const std::optional<std::vector<std::string>> m_fixedPorts;
    std::atomic<std::thread::id> m_scanThread{};  // setScanning must not wait for its own pass
    std::atomic<bool> m_registered{false};
    std::shared_ptr<ThreadEnd> m_threadEnd;
};

}  // namespace vornix
