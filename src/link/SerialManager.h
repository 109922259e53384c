// The request/response exchange and the scan loop: sends one request at a time under the one
// process-wide exchange lock and collects its replies, sorts every incoming frame of its own
// channel (on the read thread, or the exchanging one) into monitor frames, awaited replies and
// surplus frames, and runs the scan thread that finds, identifies and keeps alive the device. Owned
// by its owner (the device model, through SerialManagerOwner) by std::shared_ptr; the scan thread
// keeps both alive until it ends. Requests come from the scan, main and monitoring threads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "link/ScanReport.h"
#include "link/SerialManagerOwner.h"
#include "link/Timing.h"
#include "support/EventCenter.h"
#include "support/FrameBuffer.h"

namespace vornix {

class SerialCommunication;

// The ports the scan tries: exactly `fixedPorts` when given, else the machine's ports whose
// entry name (not a folder above it) contains the product word.
std::vector<std::string> getPorts(
    const std::optional<std::vector<std::string>>& fixedPorts = std::nullopt);

// How an exchange ended, for a caller that must tell a request never written from one that got
// no answer, and an answer that failed the reply check from none at all.
enum class ExchangeOutcome {
    NotSent,    // no identified device, the connection had ended, or the write failed
    NoAnswer,   // written, but too few awaited replies came in time (or the exchange was stopped)
    Malformed,  // the replies came, and one of them failed the reply check
    Answered,
};

class SerialManager : public std::enable_shared_from_this<SerialManager> {
    class Token {
        explicit Token() = default;
        friend class SerialManager;
    };

public:
    // The `connection` of an exchange that belongs to the scan loop itself (identification and
    // keep-alive): accepted on the scan thread only, while a channel is open.
    static constexpr std::uint64_t SCAN_LOOP_EXCHANGE = std::numeric_limits<std::uint64_t>::max();

    // `owner` is referred to without owning it. With `fixedPorts` the scan tries exactly those
    // paths instead of the product-word candidates. `timing` holds every pause and period of
    // the scan, the keep-alive and the motor-test watch.
    static std::shared_ptr<SerialManager> create(
        std::weak_ptr<SerialManagerOwner> owner,
        std::optional<std::vector<std::string>> fixedPorts = std::nullopt, Timing timing = {});
    SerialManager(Token, std::weak_ptr<SerialManagerOwner> owner,
                  std::optional<std::vector<std::string>> fixedPorts, Timing timing);
    ~SerialManager();
    SerialManager(const SerialManager&) = delete;
    SerialManager& operator=(const SerialManager&) = delete;

    // Registers the frame handlers and starts the detached scan thread. Its owner must be
    // alive (held by a std::shared_ptr). False only when it is not.
    bool start();
    // Ends the sorting of frames at once and tells the scan loop to end; does not wait.
    void stop();
    bool isConnected() const;
    const Timing& timing() const { return m_timing; }

    // The number of the latest connection: 0 before the first, incremented at each Connected.
    std::uint64_t getConnectionNumber() const;
    // The number of the connection the scan loop holds now (its device identified), 0 while
    // none is held. It is set before Connected is announced and cleared before the state
    // after it is.
    std::uint64_t getIdentifiedConnection() const;

    // Waits until the battery read that follows the identification of `connection` is over
    // (answered or not), or that connection has ended; false when `timeout` passed first. A
    // command that starts after it never races that read, and finds its reading posted.
    bool waitForConnectCheck(std::uint64_t connection, std::chrono::milliseconds timeout) const;

    // Sends one request and collects its replies. `connection` 0: the connection held now;
    // otherwise that connection, which must still be the one held. Fails at once (logged) when
    // no identified device is held or the connection has ended, and when the write fails.
    // Absent also when fewer than numResponses awaited replies arrived within
    // numResponses x timeout ms, or when one of them fails the reply check. A frame whose
    // letter the request does not await is surplus, never a reply. `outcome`, when given, says
    // how it ended.
    std::optional<FrameList> sendWithResponses(std::uint8_t letter, const std::uint8_t* content,
                                               std::uint64_t contentLength,
                                               std::int32_t numResponses, std::uint64_t timeout,
                                               std::uint64_t connection = 0,
                                               ExchangeOutcome* outcome = nullptr);
    // As above without awaiting a reply; false when not sent (as above, or the write failed).
    bool sendWithoutResponse(std::uint8_t letter, const std::uint8_t* content,
                             std::uint64_t contentLength, std::uint64_t connection = 0);
    FrameBuffer createFrame(std::uint8_t letter, const std::uint8_t* content,
                            std::uint64_t contentLength) const;
    // Empties the response list, without the exchange lock.
    void clean();
    // What an exchange sets up before it sends, under the exchange lock: the list emptied and
    // `numResponses` replies of `request`'s letters awaited. Also for tests of the sorting.
    void awaitReplies(std::uint8_t request, std::int32_t numResponses);

    void eventIncomingFrame(const Event& event);
    void eventOutcomingFrame(const Event& event);

    // A read of the caller's own (a watched sensor) failed on `connection`: counted as a failed
    // keep-alive, so the loop lets that connection go at once. Ignored for any other connection.
    void reportFailedRead(std::uint64_t connection);
    // A motor test was started: while it runs the keep-alive stays as the caller set it, but a
    // silence without monitor frames (the timing's motor-test silence check) is checked with a
    // battery read; once the test ends (second pass end, or the silence limit without a monitor
    // frame) the keep-alive is on again.
    void motorTestStarted();

    bool getScanning() const;
    // Returns once no scan pass is under way.
    void setScanning(bool scanning);
    std::string getPort() const;
    // True once the port of the channel held now has hung up or failed (a network port's
    // connection closed or reset); false while none is held.
    bool isPortBroken() const;
    void enableKeepAlive(bool enable);
    void threadScan();

    // The last scan pass's outcome per candidate (the pass under way is not in it yet).
    ScanReport getScanReport() const;

    // True once the scan thread has ended and let go of this object and its owner (at once
    // when it never started); false when `timeout` passed first.
    bool waitUntilStopped(std::chrono::milliseconds timeout) const;

private:
    using Clock = std::chrono::steady_clock;

    // What the scan thread signals as its very last act; shared with the thread so that it
    // outlives this object when the thread holds the last reference.
    struct ThreadEnd {
        std::mutex mutex;  // guards ended
        std::condition_variable changed;
        bool ended = true;  // until start launches the thread
    };

    void scanPass(std::int32_t& failureCounter);
    // Opens and tries one candidate; runs the connected loop when the device is identified.
    ScanCandidate tryPort(const std::string& path, std::int32_t& failureCounter);
    void connectedLoop(std::int32_t& failureCounter);
    // When the connected loop's next battery read is due; absent while none is wanted.
    std::optional<Clock::time_point> nextCheck(Clock::time_point lastCheck);
    // Sleeps `pause`, ending early once stop has been called; false when it was cut short.
    bool pauseUnlessStopped(std::chrono::milliseconds pause);
    void setRunning(bool running);
    // The channel an exchange for `connection` may use, or empty (with the reason logged).
    std::shared_ptr<SerialCommunication> channelFor(std::uint64_t connection,
                                                    const char* caller) const;
    std::shared_ptr<SerialCommunication> currentSerial() const;
    void replaceSerial(std::shared_ptr<SerialCommunication> serial);
    void stopAndDropSerial();
    void unregisterHandlers();
    void noteMonitorFrame(bool passEnd);
    void markConnectChecked(std::uint64_t connection);
    void awaitRepliesLocked(std::uint8_t request, std::int32_t numResponses);

    mutable std::mutex m_serialMutex;  // guards m_serial and the changes of m_identifiedConnection
    std::shared_ptr<SerialCommunication> m_serial;
    std::atomic<std::uint64_t> m_identifiedConnection{0};
    std::atomic<std::uint64_t> m_connectionNumber{0};  // written on the scan thread only
    std::mutex& m_lock;  // this port's exchange lock, shared with the managers of the same port

    std::mutex m_responseMutex;  // guards m_lResponseFrames and m_awaitedLetters
    // Ends the wait of an exchange under way at stop(); a fresh one at each start().
    std::mutex m_exchangeStopMutex;  // guards m_exchangeStop (replaced at start())
    std::stop_source m_exchangeStop;
    FrameList m_lResponseFrames;
    std::optional<std::string_view> m_awaitedLetters;   // of the last exchange's request
    std::atomic<std::int32_t> m_numRequestedFrames{0};  // written only under m_lock

    // Changed only under m_runMutex, so that the scan loop's pauses wake at once.
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_readFailed{false};  // a caller's read failed on the held connection
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_scanning{false};
    std::atomic<bool> m_inLoopScan{false};
    // Before m_ownerRef: it is taken from the weak pointer that m_ownerRef is then moved from.
    SerialManagerOwner* const m_owner;  // not owned; alive while the scan thread runs
    const std::weak_ptr<SerialManagerOwner> m_ownerRef;
    std::atomic<bool> m_enableKeepalive{true};

    mutable std::mutex m_runMutex;  // guards the changes of m_running and m_readFailed
    std::condition_variable m_runChanged;
    std::mutex m_passMutex;  // guards nothing but the wait for m_inLoopScan in setScanning
    std::condition_variable m_passEnded;

    std::mutex m_motorMutex;  // guards the motor test's three fields below
    bool m_motorTestRunning = false;
    int m_motorPassEnds = 0;
    Clock::time_point m_lastMonitorFrame{};

    mutable std::mutex m_checkMutex;  // guards m_checkedConnection
    mutable std::condition_variable m_checkDone;
    std::uint64_t m_checkedConnection = 0;  // the latest connection whose first read is over

    mutable std::mutex m_reportMutex;  // guards m_scanReport
    ScanReport m_scanReport;

    const std::optional<std::vector<std::string>> m_fixedPorts;
    const Timing m_timing;
    std::atomic<std::thread::id> m_scanThread{};  // setScanning must not wait for its own pass
    std::shared_ptr<ThreadEnd> m_threadEnd;

    // Last, so the handlers (which use this object) go first. start() and stop() may run on
    // different threads (a handler of the connection state stops the manager).
    std::mutex m_handlersMutex;             // guards m_handlers
    std::vector<ObserverToken> m_handlers;  // the channel's frames, from start() to stop()
};

}  // namespace vornix
