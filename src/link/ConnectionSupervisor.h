// The connection to the one device of a device model: its thread runs the scan passes until a
// port's device answers, accepts that device, holds the link with the keep-alive (and the
// motor-test watch while the keep-alive is off), notices its loss (a failed read, a hang-up),
// and scans again; two passes in a row without a device end it. Owned by the link object of a
// device model; its thread is a member, ended by stop() and joined by the destructor, which
// must therefore not run on that thread (a handler of the owner's events may call stop()).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "link/MotorTestWatch.h"
#include "link/PortScanner.h"
#include "link/ScanReport.h"
#include "link/Timing.h"

namespace vornix {

class Exchange;
class SerialManagerOwner;

class ConnectionSupervisor {
public:
    using Clock = std::chrono::steady_clock;

    // `owner` must outlive this object. With `fixedPorts` the scan tries exactly those paths.
    ConnectionSupervisor(SerialManagerOwner& owner,
                         std::optional<std::vector<std::string>> fixedPorts, Timing timing);
    // Stops and joins the thread (join()).
    ~ConnectionSupervisor();
    ConnectionSupervisor(const ConnectionSupervisor&) = delete;
    ConnectionSupervisor& operator=(const ConnectionSupervisor&) = delete;

    // Starts the thread unless it runs (after an ended run, a new one); false on the thread
    // itself.
    bool start();
    // Tells the thread to end and ends the wait of an exchange under way on the held port at
    // once; does not wait. Any thread, also a handler on the thread itself.
    void stop();
    // Stops the thread and waits for its end. Never on the thread itself: that is a fault of
    // the caller, and ends the process.
    void join();
    // True once the thread has made its last announcement and touches nothing of this object
    // any more (at once when it never started); false when `timeout` passed first.
    bool waitUntilStopped(std::chrono::milliseconds timeout) const;

    const Timing& timing() const { return m_timing; }
    bool onOwnThread() const { return m_threadId.load() == std::this_thread::get_id(); }
    bool isConnected() const { return m_connected; }
    // The number of the latest connection: 0 before the first, incremented at each Connected.
    std::uint64_t connectionNumber() const { return m_connectionNumber; }
    // The connection held now (its device identified), 0 while none is. Set before Connected
    // is announced and cleared before the state after it is.
    std::uint64_t identifiedConnection() const { return m_identified; }
    // The held port's exchange for `connection` (0: whichever is held), or empty with the
    // reason logged under `caller`'s name.
    std::shared_ptr<Exchange> exchangeFor(std::uint64_t connection, const char* caller) const;
    // The held port's exchange (identified or being accepted), or empty.
    std::shared_ptr<Exchange> heldExchange() const;

    // Waits until the battery read that follows the identification of `connection` is over,
    // or that connection has ended; false when `timeout` passed first.
    bool waitForConnectCheck(std::uint64_t connection, std::chrono::milliseconds timeout) const;
    // A read of a caller's own failed on `connection`: the link is let go at once. Ignored for
    // any other connection.
    void reportFailedRead(std::uint64_t connection);
    // A motor test was started: see MotorTestWatch.
    void motorTestStarted() { m_motor.started(); }
    void enableKeepAlive(bool enable) { m_keepAlive = enable; }
    bool scanning() const { return m_scanning; }
    // Turned off, the link held is let go and no pass begins; returns once no pass is under
    // way (at once on the thread itself).
    void setScanning(bool scanning);
    // The last pass's outcome per candidate (the pass under way is not in it yet).
    ScanReport scanReport() const;

private:
    void run(const std::stop_token& stop);
    void scanPass(const std::stop_token& stop, int& failureCounter);
    // The device found on `exchange`'s port: accepted, held until the link ends, let go.
    void hold(const std::stop_token& stop, const std::shared_ptr<Exchange>& exchange,
              const FrameBuffer& identity, int& failureCounter);
    void connectedLoop(const std::stop_token& stop, Exchange& exchange, int& failureCounter);
    // When the next battery read is due; absent while none is wanted.
    std::optional<Clock::time_point> nextCheck(Clock::time_point lastCheck);
    void pause(const std::stop_token& stop, std::chrono::milliseconds length);
    void markConnectChecked(std::uint64_t connection);
    void dropExchange();
    void endLink(std::uint64_t connection);

    SerialManagerOwner& m_owner;
    const Timing m_timing;
    const PortScanner m_scanner;
    MotorTestWatch m_motor;

    mutable std::mutex m_mutex;  // guards the fields below it up to m_report
    mutable std::condition_variable_any m_changed;
    std::shared_ptr<Exchange> m_exchange;
    bool m_readFailed = false;    // a caller's read failed on the held connection
    bool m_passUnderWay = false;  // a scan pass is running (setScanning waits for its end)
    bool m_ended = true;          // the thread has made its last announcement (or never ran)
    std::uint64_t m_checked = 0;  // the latest connection whose first battery read is over
    ScanReport m_report;

    std::atomic<std::uint64_t> m_identified{0};        // changed under m_mutex
    std::atomic<std::uint64_t> m_connectionNumber{0};  // written on the thread only
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_scanning{true};  // changed under m_mutex
    std::atomic<bool> m_keepAlive{true};
    std::atomic<std::thread::id> m_threadId{};

    std::mutex m_lifecycleMutex;  // orders start() and stop()
    std::jthread m_thread;        // last: joined before anything it uses goes
};

}  // namespace vornix
