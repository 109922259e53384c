#include "link/ConnectionSupervisor.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "link/Exchange.h"
#include "link/SerialManagerOwner.h"
#include "support/Backtrace.h"
#include "support/Logger.h"

namespace vornix {

ConnectionSupervisor::ConnectionSupervisor(SerialManagerOwner& owner,
                                           std::optional<std::vector<std::string>> fixedPorts,
                                           Timing timing)
    : m_owner(owner),
      m_timing(timing),
      m_scanner(std::move(fixedPorts), timing),
      m_motor(m_timing) {}

ConnectionSupervisor::~ConnectionSupervisor() { join(); }

void ConnectionSupervisor::join() {
    std::jthread thread;
    {
        // Joined outside the lock: a handler on the thread may still call stop().
        std::lock_guard lifecycle(m_lifecycleMutex);
        if (!m_thread.joinable()) return;
        if (m_thread.get_id() == std::this_thread::get_id()) {
            // The thread cannot join itself, and returning into it would use what is gone.
            Logger::getInstance().logError(
                "SerialManager: ended on its own thread (a handler let go of the last "
                "reference)");
            std::terminate();
        }
        m_thread.request_stop();
        thread = std::move(m_thread);
    }
    thread.join();
}

bool ConnectionSupervisor::start() {
    std::lock_guard lifecycle(m_lifecycleMutex);
    if (m_threadId.load() == std::this_thread::get_id()) return false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_ended) return true;  // the thread runs already
        m_ended = false;
    }
    // An earlier run has made its last announcement: its join ends at once.
    if (m_thread.joinable()) m_thread.join();
    m_thread = std::jthread([this](const std::stop_token& stop) { run(stop); });
    return true;
}

void ConnectionSupervisor::stop() {
    std::lock_guard lifecycle(m_lifecycleMutex);
    m_thread.request_stop();  // the thread's stop callback ends the exchange under way
}

bool ConnectionSupervisor::waitUntilStopped(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [this] { return m_ended; });
}

std::shared_ptr<Exchange> ConnectionSupervisor::heldExchange() const {
    std::lock_guard lock(m_mutex);
    return m_exchange;
}

std::shared_ptr<Exchange> ConnectionSupervisor::exchangeFor(std::uint64_t connection,
                                                            const char* caller) const {
    std::uint64_t held = 0;
    {
        // The connection and its port are read together: the link's end clears the one before
        // it drops the other, so an exchange never reaches a later connection's port.
        std::lock_guard lock(m_mutex);
        held = m_identified;
        if (held != 0 && (connection == 0 || connection == held)) return m_exchange;
    }
    auto& logger = Logger::getInstance();
    if (held == 0) {
        logger.logError("%s : No identified device", caller);
    } else {
        logger.logError("%s : Connection %llu has ended", caller,
                        static_cast<unsigned long long>(connection));
    }
    return nullptr;
}

bool ConnectionSupervisor::waitForConnectCheck(std::uint64_t connection,
                                               std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_checked >= connection; });
}

void ConnectionSupervisor::markConnectChecked(std::uint64_t connection) {
    {
        std::lock_guard lock(m_mutex);
        m_checked = std::max(m_checked, connection);
    }
    m_changed.notify_all();
}

void ConnectionSupervisor::reportFailedRead(std::uint64_t connection) {
    {
        std::lock_guard lock(m_mutex);
        if (connection == 0 || connection != m_identified) return;
        m_readFailed = true;
    }
    m_changed.notify_all();
}

void ConnectionSupervisor::setScanning(bool scanning) {
    {
        std::lock_guard lock(m_mutex);
        m_scanning = scanning;
    }
    m_changed.notify_all();
    // Called from a handler on the thread, the pass under way is this very call's caller.
    if (m_threadId.load() == std::this_thread::get_id()) return;
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_passUnderWay; });
}

ScanReport ConnectionSupervisor::scanReport() const {
    std::lock_guard lock(m_mutex);
    return m_report;
}

void ConnectionSupervisor::pause(const std::stop_token& stop, std::chrono::milliseconds length) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, stop, length, [] { return false; });
}

void ConnectionSupervisor::dropExchange() {
    std::shared_ptr<Exchange> exchange;
    {
        std::lock_guard lock(m_mutex);
        m_identified = 0;
        exchange = std::move(m_exchange);
        m_exchange.reset();
    }
    if (exchange) exchange->close();
}

// ---- the thread ----------------------------------------------------------------------------

void ConnectionSupervisor::run(const std::stop_token& stop) {
    m_threadId = std::this_thread::get_id();
    // A stop ends the held port's exchange under way at once; the probes of a pass and every
    // wait of this thread watch the token themselves.
    const std::stop_callback onStop(stop, [this] {
        if (const auto exchange = heldExchange()) exchange->cancel();
    });
    int failureCounter = 0;
    {
        std::lock_guard lock(m_mutex);
        m_scanning = true;
    }
    m_keepAlive = true;

    // Two passes in a row without a device end the scan.
    while (!stop.stop_requested() && failureCounter < 2) {
        m_owner.setConnectionState(Scanning);
        try {
            scanPass(stop, failureCounter);
        } catch (...) {
            m_connected = false;
            Logger::getInstance().logError("SerialManager threadScan: %s",
                                           describeCurrentException().c_str());
        }
        {
            std::lock_guard lock(m_mutex);
            m_passUnderWay = false;
        }
        m_changed.notify_all();
        if (!stop.stop_requested()) {
            pause(stop, m_timing.scanPause);
            ++failureCounter;
        }
    }
    // A pass cut short by an exception after the stop may have left its port open.
    dropExchange();
    m_owner.announceScanEnded();
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
    }
    m_changed.notify_all();
}

void ConnectionSupervisor::scanPass(const std::stop_token& stop, int& failureCounter) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_scanning) return;
        m_passUnderWay = true;
    }
    PortScanner::Pass pass = m_scanner.runPass(
        [this](Exchange& exchange) { return m_owner.probeIdentity(exchange); }, stop);
    if (pass.found && !stop.stop_requested() && m_scanning) {
        hold(stop, pass.found, pass.identity, failureCounter);
    } else if (pass.found) {
        pass.found->close();
    }
    std::lock_guard lock(m_mutex);
    m_report = std::move(pass.report);
}

void ConnectionSupervisor::hold(const std::stop_token& stop,
                                const std::shared_ptr<Exchange>& exchange,
                                const FrameBuffer& identity, int& failureCounter) {
    {
        std::lock_guard lock(m_mutex);
        m_exchange = exchange;
    }
    try {
        m_owner.acceptIdentity(identity);
        connectedLoop(stop, *exchange, failureCounter);
    } catch (...) {
        // The pass is abandoned (run() logs why), but the link it held ends as after a loss:
        // through Scanning, with the port closed.
        try {
            m_owner.setConnectionState(stop.stop_requested() ? Disconnecting : Scanning);
        } catch (...) {
            Logger::getInstance().logError("SerialManager threadScan: %s",
                                           describeCurrentException().c_str());
        }
        m_connected = false;
        dropExchange();
        throw;
    }
    m_owner.setConnectionState(stop.stop_requested() ? Disconnecting : Scanning);
    m_connected = false;
    dropExchange();
}

void ConnectionSupervisor::endLink(std::uint64_t connection) {
    {
        std::lock_guard lock(m_mutex);
        m_identified = 0;
    }
    m_motor.ended();
    markConnectChecked(connection);
}

void ConnectionSupervisor::connectedLoop(const std::stop_token& stop, Exchange& exchange,
                                         int& failureCounter) {
    const std::uint64_t connection = m_connectionNumber + 1;
    {
        // Held before Connected is announced: the handlers of Connected may use the device.
        std::lock_guard lock(m_mutex);
        m_connectionNumber = connection;
        m_identified = connection;
        m_readFailed = false;
    }
    failureCounter = 0;
    m_connected = true;
    exchange.setMonitorHandler([this](const FrameBuffer& frame, bool passEnd) {
        // The test's second pass has ended: the keep-alive takes over again.
        if (m_motor.noteFrame(passEnd)) m_keepAlive = true;
        m_owner.onMonitorFrameReceived(frame);
    });
    // The held device's port hung up: the link has ended, whatever name the port has now.
    exchange.setHangUpHandler([this, connection] { reportFailedRead(connection); });
    // However this loop is left, an exception from a handler of Connected included, the
    // connection ends with it: no request goes to a device no keep-alive watches, and a command
    // waiting for the first read is let go.
    const struct LinkEnd {
        ConnectionSupervisor& supervisor;
        std::uint64_t connection;
        ~LinkEnd() { supervisor.endLink(connection); }
    } linkEnd{*this, connection};
    m_owner.setConnectionState(Connected);

    // The battery is read at once, so that it shows with the revision (whatever the
    // keep-alive's setting); then every keep-alive period while the keep-alive is on. The first
    // read is no part of the identification: without its answer the battery is unknown and the
    // link stands, and the keep-alive's own read decides as at every step.
    bool alive = true;
    if (!stop.stop_requested() && m_scanning) m_owner.keepAlive(exchange);
    markConnectChecked(connection);
    Clock::time_point lastCheck = Clock::now();
    while (alive && !stop.stop_requested() && m_scanning) {
        const auto due = nextCheck(lastCheck);
        const auto now = Clock::now();
        if (due && *due <= now) {
            alive = m_owner.keepAlive(exchange);
            lastCheck = Clock::now();
            continue;
        }
        // A stop, a failed read of a caller or the scan turned off ends the wait at once.
        std::unique_lock lock(m_mutex);
        m_changed.wait_until(lock, stop, due.value_or(now + m_timing.keepAlivePeriod),
                             [this] { return m_readFailed || !m_scanning; });
        if (m_readFailed) {
            lock.unlock();
            Logger::getInstance().logDebug(
                "SerialManager connectedLoop: A read failed, link ended");
            alive = false;
        }
    }
}

std::optional<ConnectionSupervisor::Clock::time_point> ConnectionSupervisor::nextCheck(
    Clock::time_point lastCheck) {
    if (m_keepAlive) return lastCheck + m_timing.keepAlivePeriod;
    bool over = false;
    const auto due = m_motor.nextCheck(lastCheck, over);
    if (over) m_keepAlive = true;
    return due;
}

}  // namespace vornix
