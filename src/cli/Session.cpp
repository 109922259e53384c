#include "cli/Session.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "link/NetworkAddress.h"
#include "link/ProcessTiming.h"
#include "link/SerialManager.h"
#include "support/EventCenter.h"

namespace vornix::cli {

namespace {

using namespace std::chrono_literals;

// A stop gives Disconnecting and Disconnected within about a second (a battery read under way
// runs into its 1000 ms time-out); this bound only guards against a scan thread that hangs.
constexpr auto STOP_WAIT = 5s;

// The battery read after the identification takes at most its 1000 ms time-out; this bound
// only guards against a scan thread that hangs.
constexpr auto CONNECT_CHECK_WAIT = 5s;

// Belongs to the process, not to a session, because main asks after the session is destroyed; once
// set it stays set.
std::atomic<bool> gThreadsLeftRunning{false};

}  // namespace

Session::Session(std::optional<std::string> fixedPort)
    : m_fixedPort(std::move(fixedPort)), m_shared(std::make_shared<Shared>()) {}

// Harmless after an explicit finish(): m_device is null by then and the observer list is empty.
Session::~Session() { finish(); }

bool Session::connect() {
    auto& center = EventCenter::defaultCenter();
    // Registered before the manager exists: its scan starts at creation.
    std::weak_ptr<Shared> weak = m_shared;
    m_observations.push_back(
        center.addObserver(m_shared.get(), ConnStateChangedEvent, [weak](const Event& event) {
            const auto shared = weak.lock();
            if (!shared) return;
            const auto state = static_cast<ConnectionState>(event.payload.intValue("state"));
            {
                std::lock_guard lock(shared->mutex);
                if (shared->own != nullptr && event.sender != shared->own) return;
                Announced& announced = shared->bySender[event.sender];
                announced.state = state;
                if (state == Connected)
                    announced.connected = true;
                else if (announced.connected)
                    announced.linkEnded = true;
                if (state == Disconnected) announced.scanEnded = true;
            }
            shared->changed.notify_all();
        }));
    m_observations.push_back(
        center.addObserver(m_shared.get(), ReadRevisionEvent, [weak](const Event& event) {
            const auto shared = weak.lock();
            if (!shared) return;
            std::lock_guard lock(shared->mutex);
            if (shared->own != nullptr && event.sender != shared->own) return;
            shared->bySender[event.sender].revision = event.payload.stringValue("rev");
        }));

    m_observations.push_back(
        center.addObserver(m_shared.get(), ReadVBattEvent, [weak](const Event& event) {
            const auto shared = weak.lock();
            if (!shared) return;
            std::lock_guard lock(shared->mutex);
            if (shared->own != nullptr && event.sender != shared->own) return;
            Announced& announced = shared->bySender[event.sender];
            if (announced.connected && !announced.linkEnded && !announced.batteryTaken)
                announced.battery = static_cast<std::uint16_t>(event.payload.intValue("vbatt"));
        }));

    const auto ports =
        m_fixedPort ? std::optional(std::vector<std::string>{*m_fixedPort}) : std::nullopt;
    m_device = DeviceManager::create(ports, processTiming());

    std::unique_lock lock(m_shared->mutex);
    m_shared->own = m_device.get();
    // Other managers' events are of no more use: from now on only this one's are kept.
    std::erase_if(m_shared->bySender,
                  [&](const auto& entry) { return entry.first != m_shared->own; });
    m_shared->changed.wait(lock, [&] {
        const Announced& own = m_shared->ownAnnounced();
        return own.connected || own.scanEnded;
    });
    if (!m_shared->ownAnnounced().connected) return false;
    lock.unlock();
    m_port = m_device->getSerialManager()->getPort();
    m_connection = m_device->getConnectionNumber();
    // The connect's battery read is over before the command's first request: the command
    // never races it, and a slow or missing answer leaves the battery unknown, nothing more.
    m_device->getSerialManager()->waitForConnectCheck(m_connection, CONNECT_CHECK_WAIT);
    lock.lock();
    m_shared->ownAnnounced().batteryTaken = true;
    m_battery = m_shared->ownAnnounced().battery;
    return true;
}

std::string Session::revision() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->ownAnnounced().revision;
}

std::string Session::revisionBytes() const { return m_device ? m_device->getRevision() : ""; }

bool Session::portPresent() const {
    if (m_port.empty()) return false;
    if (isNetworkAddress(m_port)) {
        // A connection that broke is gone for good, also once the scan has let its channel go
        // (a hang-up ends the link at once).
        const auto serialManager = m_device ? m_device->getSerialManager() : nullptr;
        return serialManager && !serialManager->isPortBroken() && !linkEnded();
    }
    struct stat info {};
    return ::stat(m_port.c_str(), &info) == 0;
}

bool Session::linkEnded() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->ownAnnounced().linkEnded;
}

bool Session::waitForLinkEnd() const {
    if (!m_device) return false;
    // Only ever before the end: a keep-alive read begun meanwhile would be a request of its own.
    m_device->enableKeepaliveCheck(false);
    std::unique_lock lock(m_shared->mutex);
    return m_shared->changed.wait_for(lock, m_device->timing().replyTimeout,
                                      [&] { return m_shared->ownAnnounced().linkEnded; });
}

bool Session::connectionLost() const {
    // The null test must stay ahead of the calls on m_device. Comparing numbers catches a device
    // that was found again: with 1 noted and 2 current, isConnected() may be true, yet the first
    // connection is gone.
    return linkEnded() || !portPresent() || !m_device || !m_device->isConnected() ||
           m_device->getConnectionNumber() != m_connection;
}

ScanReport Session::scanReport() const {
    return m_device ? m_device->getScanReport() : ScanReport{};
}

void Session::finish() {
    if (m_device) {
        // A keep-alive read not yet begun is not begun: the stop then takes no reply time-out.
        m_device->enableKeepaliveCheck(false);
        m_device->stop();
        // Held separately because the wait comes after this session has let go of the device
        // manager.
        const auto serialManager = m_device->getSerialManager();
        m_device.reset();
        if (serialManager && !serialManager->waitUntilStopped(STOP_WAIT)) {
            gThreadsLeftRunning = true;
        }
    }
    m_observations.clear();
}

bool Session::leftThreadsRunning() { return gThreadsLeftRunning; }

}  // namespace vornix::cli
