// The link of one device model: the connection's supervisor (scan, identification, keep-alive,
// loss, motor-test watch) and the requests of the device model on the port it holds. Each
// request goes through the held port's own exchange, so links on other ports never wait for
// it. Owned by its device model (by std::shared_ptr; callers may keep a copy for its port and
// its end); the device model shuts it down before it goes, so the owner is never called after.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/ConnectionSupervisor.h"
#include "link/Exchange.h"
#include "link/PortScanner.h"
#include "link/ScanReport.h"
#include "link/Timing.h"
#include "support/FrameBuffer.h"
#include "support/Result.h"

namespace vornix {

class SerialManagerOwner;

class SerialManager {
    class Token {
        explicit Token() = default;
        friend class SerialManager;
    };

public:
    // `owner` must stay alive until shutdown() (the device model's destructor calls it). With
    // `fixedPorts` the scan tries exactly those paths instead of the product-word candidates.
    // `timing` holds every pause and period of the scan, the keep-alive and the motor-test
    // watch, and the reply time-out of the scan's own reads.
    static std::shared_ptr<SerialManager> create(
        SerialManagerOwner& owner,
        std::optional<std::vector<std::string>> fixedPorts = std::nullopt, Timing timing = {});
    SerialManager(Token, SerialManagerOwner& owner,
                  std::optional<std::vector<std::string>> fixedPorts, Timing timing);

    // Starts the connection's thread (again after it ended); false after shutdown() and on
    // that thread itself.
    bool start();
    // Tells the connection's thread to end and ends an exchange under way at once; does not
    // wait.
    void stop();
    // Stops and joins the connection's thread; the owner is not called afterwards. Not on that
    // thread (a handler of the owner's events): see ConnectionSupervisor.
    void shutdown();
    // True on a thread of the link itself (the connection's, or a port's reader in a handler):
    // in a handler of the owner's events, where the link cannot be joined.
    bool onOwnThread() const { return m_supervisor.onOwnThread() || Exchange::inHandler(); }
    bool isConnected() const { return m_supervisor.isConnected(); }
    const Timing& timing() const { return m_supervisor.timing(); }

    // The number of the latest connection: 0 before the first, incremented at each Connected.
    std::uint64_t getConnectionNumber() const { return m_supervisor.connectionNumber(); }
    // The connection held now (its device identified), 0 while none is held. Set before
    // Connected is announced and cleared before the state after it is.
    std::uint64_t getIdentifiedConnection() const { return m_supervisor.identifiedConnection(); }
    // Waits until the battery read that follows the identification of `connection` is over
    // (answered or not), or that connection has ended; false when `timeout` passed first. A
    // command that starts after it never races that read, and finds its reading posted.
    bool waitForConnectCheck(std::uint64_t connection, std::chrono::milliseconds timeout) const {
        return m_supervisor.waitForConnectCheck(connection, timeout);
    }

    // The held port's exchange for `connection` (0: the connection held now; otherwise that
    // connection, which must still be the one held), or empty with the reason logged under
    // `caller`: no identified device is held, or the connection has ended.
    std::shared_ptr<Exchange> exchangeFor(std::uint64_t connection, const char* caller) const {
        return m_supervisor.exchangeFor(connection, caller);
    }
    // One request on the held port (see Exchange::request), failing NotSent at once (logged)
    // when exchangeFor finds none.
    Result<FrameList> sendWithResponses(std::uint8_t letter, const std::uint8_t* content,
                                        std::uint64_t contentLength, std::int32_t numResponses,
                                        std::uint64_t timeout, std::uint64_t connection = 0);
    // As above without awaiting a reply.
    Result<void> sendWithoutResponse(std::uint8_t letter, const std::uint8_t* content,
                                     std::uint64_t contentLength, std::uint64_t connection = 0);
    // Empties the held port's response list.
    void clean();

    // A read of the caller's own (a watched sensor) failed on `connection`: counted as a failed
    // keep-alive, so the link is let go at once. Ignored for any other connection.
    void reportFailedRead(std::uint64_t connection) { m_supervisor.reportFailedRead(connection); }
    // A motor test was started: while it runs the keep-alive stays as the caller set it, but a
    // silence without monitor frames (the timing's motor-test silence check) is checked with a
    // battery read; once the test ends (second pass end, or the silence limit without a monitor
    // frame) the keep-alive is on again.
    void motorTestStarted() { m_supervisor.motorTestStarted(); }

    bool getScanning() const { return m_supervisor.scanning(); }
    // Returns once no scan pass is under way.
    void setScanning(bool scanning) { m_supervisor.setScanning(scanning); }
    std::string getPort() const;
    // True once the port held now has hung up or failed (a network port's connection closed or
    // reset); false while none is held.
    bool isPortBroken() const;
    void enableKeepAlive(bool enable) { m_supervisor.enableKeepAlive(enable); }

    // The last scan pass's outcome per candidate (the pass under way is not in it yet).
    ScanReport getScanReport() const { return m_supervisor.scanReport(); }

    // True once the connection's thread has made its last announcement (at once when it never
    // started); false when `timeout` passed first.
    bool waitUntilStopped(std::chrono::milliseconds timeout) const {
        return m_supervisor.waitUntilStopped(timeout);
    }

private:
    std::mutex m_shutdownMutex;  // guards m_shutDown
    bool m_shutDown = false;
    ConnectionSupervisor m_supervisor;
};

}  // namespace vornix
