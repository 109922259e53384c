// One connection of the command-line tool: starts the device manager's scan (over the candidate
// ports, or the one --port path), waits for the device to be identified or the scan to give up,
// and at the end stops the manager and waits briefly for its scan thread.
// Owned by the command that runs on the main thread; event handlers run on the scan thread.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/DeviceManager.h"
#include "link/Globals.h"
#include "support/EventCenter.h"

namespace vornix::cli {

class Session {
public:
    explicit Session(std::optional<std::string> fixedPort);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Starts the scan and returns once the device is identified and the battery read that
    // follows at once is over (true), or the scan has ended without a device (false).
    bool connect();

    DeviceManager& device() { return *m_device; }
    std::string revision() const;
    // The revision's own bytes (revision() is their escaped text), for JSON.
    std::string revisionBytes() const;
    // The connect's own battery reading; absent when the device did not answer it (the
    // battery is then unknown: it is no part of the identification).
    std::optional<std::uint16_t> battery() const { return m_battery; }
    std::string port() const { return m_port; }

    // Whether the port's path still exists: a pulled cable makes it vanish. A network port
    // has no path: it is present until its connection was closed or reset.
    bool portPresent() const;
    // True once the scan loop announced that the link ended.
    bool linkEnded() const;
    // Waits up to one reply time-out for that announcement (a pulled cable is announced at
    // once, but may come just after the failed request that met it); true once it came. For the
    // end of a command only: the keep-alive is off from then on.
    bool waitForLinkEnd() const;
    // The connection the command began on: operations bound to it fail at once after a loss,
    // so nothing goes to a device identified later.
    std::uint64_t connection() const { return m_connection; }
    // True once that connection is gone: the link ended, the port vanished, or another
    // connection took its place.
    bool connectionLost() const;
    // Why the scan found no device, one entry per candidate (after connect() gave false).
    ScanReport scanReport() const;

    // Stops the manager and waits for its scan thread to end. Called by the destructor too.
    void finish();

    // True when a scan thread did not end in time; main then leaves without running the
    // static destructors under it.
    static bool leftThreadsRunning();

private:
    // What one device manager announced. Every manager of the process posts to the same center
    // (a station runs several sessions at once), so each one's events are kept apart.
    struct Announced {
        ConnectionState state = Disconnected;
        bool connected = false;  // Connected was announced
        bool linkEnded = false;  // a state other than Connected followed it
        bool scanEnded = false;  // Disconnected was announced
        std::string revision;
        bool batteryTaken = false;  // connect() has taken the connect's reading
        std::optional<std::uint16_t> battery;
    };
    // Shared with the event handlers, which may still run while the session goes away.
    struct Shared {
        std::mutex mutex;  // guards everything below
        std::condition_variable changed;
        // By sender: the scan starts as the manager is made, before its address is known here.
        std::map<const void*, Announced> bySender;
        const void* own = nullptr;  // this session's manager, once made
        Announced& ownAnnounced() { return bySender[own]; }
    };

    std::optional<std::string> m_fixedPort;
    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<DeviceManager> m_device;
    std::string m_port;
    std::uint64_t m_connection = 0;
    std::optional<std::uint16_t> m_battery;
    std::vector<ObserverToken> m_observations;  // the state and revision, until finish()
};

}  // namespace vornix::cli
