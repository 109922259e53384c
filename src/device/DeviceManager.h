// The model of the one attached device: its command set as typed operations, its connection
// state, and the events that carry results to the window or the command-line tool.
// Creating one starts the port scan at once (or, made unstarted, at start()). Held by
// std::shared_ptr; destroying it stops and joins its link's thread (at most a reply time-out).
// Let go of on that very thread (by a handler of its events), it is destroyed on the release
// thread instead (support/DeferredRelease.h). Every event it posts has it as the sender, so
// several device models, each on its own port, live side by side without a lock in common.
// Operations block their calling thread for the exchange (up to the reply time-out per reply).
//
// Every operation that talks to the device takes a last `connection`: 0 is the connection held
// now, whichever it is; a number from getConnectionNumber() binds the operation to that
// connection, so that a multi-step command stops at the first loss. Either way it fails at once
// (logged) while no identified device is held, or when the bound connection has ended.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/SettingTable.h"
#include "device/SettingsData.h"
#include "link/Globals.h"
#include "link/ScanReport.h"
#include "link/SerialManagerOwner.h"
#include "link/Timing.h"
#include "support/FrameBuffer.h"

namespace vornix {

class Exchange;
class SerialManager;
enum class ExchangeOutcome;

class DeviceManager : public SerialManagerOwner,
                      public std::enable_shared_from_this<DeviceManager> {
    class Token {
        explicit Token() = default;
        friend class DeviceManager;
    };

public:
    // Starts the scan over the candidate ports (entries whose name contains "Vornix"), or, when
    // fixedPorts is given, over exactly those paths with no product-word filter. `timing` holds
    // every time-out, pause and period of the link (the device's own by default).
    static std::shared_ptr<DeviceManager> create(
        std::optional<std::vector<std::string>> fixedPorts = std::nullopt, Timing timing = {});
    // As create(), but the scan begins only at start(): the caller knows the sender of every
    // event before the first one is posted.
    static std::shared_ptr<DeviceManager> createUnstarted(
        std::optional<std::vector<std::string>> fixedPorts = std::nullopt, Timing timing = {});
    // Starts the scan (again after it ended); false on the link's own thread.
    bool start();

    void stop();
    std::shared_ptr<SerialManager> getSerialManager() const;
    // The timing given at creation: callers pace their own reads (a watched sensor) by it.
    const Timing& timing() const { return m_timing; }
    bool isConnected() const;
    // 0 before the first connection; incremented at each Connected (before it is announced, so
    // a handler of Connected reads the new number).
    std::uint64_t getConnectionNumber() const;
    // The last scan pass's outcome per candidate port: what a scan that ended without a device
    // found on each (busy and its holder, permission denied and the group, silent, ...).
    ScanReport getScanReport() const;
    // Announces a change of state (a repeated state is not announced again).
    void setConnectionState(ConnectionState state) override;
    void announceScanEnded() override;
    ConnectionState getConnectionState() const;
    void enableKeepaliveCheck(bool enable);
    void clean();

    // The revision is valid UTF-8: bytes that are not, and control characters, become \xNN.
    std::optional<std::string> readRevision(std::uint64_t connection = 0);
    // The revision's bytes exactly as the last successful read gave them ("???" before one),
    // for writers that keep every byte apart (JSON); shown to a person only through an escape.
    std::string getRevision() const;
    // Absent when the device gave no valid reading (65535 is a reading).
    std::optional<std::uint16_t> readVBatt(std::uint64_t connection = 0);
    void onMonitorFrameReceived(const FrameBuffer& frame) override;

    // Absent unless all six settings came as numbers 0..65535 (by the numeric test: leading
    // white space, an optional sign, whatever follows the digits ignored).
    // `outcome`, when given, tells a read never sent from one not answered (as for the saves).
    std::optional<SettingsData> readSettings(std::uint64_t connection = 0,
                                             ExchangeOutcome* outcome = nullptr);
    // True only when the device echoed a number (by the same test) equal to `value`.
    bool saveCurrentLimit(std::uint16_t value, std::uint64_t connection = 0);
    bool saveIR(std::uint16_t value, std::uint64_t connection = 0);
    bool savePositiveRotation(std::uint16_t value, std::uint64_t connection = 0);
    bool saveNegativeRotation(std::uint16_t value, std::uint64_t connection = 0);
    bool saveMotorSpeed(std::uint16_t value, std::uint64_t connection = 0);
    bool saveCycleTimeout(std::uint16_t value, std::uint64_t connection = 0);
    // The save of the setting `id`, for callers that walk the table of settings; the typed
    // saves above are its rows.
    bool saveSetting(SettingId id, std::uint16_t value, std::uint64_t connection = 0,
                     ExchangeOutcome* outcome = nullptr);
    // True once the request was written (no reply is awaited).
    bool saveAndExit(std::uint64_t connection = 0);

    // A watched sensor: a read the device did not answer counts as a failed keep-alive (the
    // scan loop lets the connection go). An answer that holds no reading is a missed reading
    // only: absent, and the reply is posted as "MonitorUnreadableEvent" (payload "reply": its
    // text without the terminator, shown as readRevision shows a revision) and handed to
    // `unreadable` when given.
    std::optional<std::uint16_t> readReedSensor(std::uint64_t connection = 0,
                                                FrameBuffer* unreadable = nullptr);
    std::optional<std::uint16_t> readIR(std::uint64_t connection = 0,
                                        FrameBuffer* unreadable = nullptr);
    // Starts the motor test (no reply; monitor frames follow). True once written.
    bool startMotorMonitoring(std::uint64_t connection = 0);

    // The link's own exchanges (the scan's probes, the keep-alive).
    FrameBuffer probeIdentity(Exchange& exchange) override;
    void acceptIdentity(const FrameBuffer& identity) override;
    bool keepAlive(Exchange& exchange) override;

    // Waits until the scan thread has ended (after Disconnected) and let go of this object;
    // false when `timeout` passed first. For a program that must end without threads running.
    bool waitUntilStopped(std::chrono::milliseconds timeout) const;

    // Only create() can make the token.
    explicit DeviceManager(Token);

    ~DeviceManager() override;
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

private:
    // The connection an operation runs on: `connection` itself, or the one held now for 0
    // (0 again when none is held: the exchange then fails at once).
    std::uint64_t boundConnection(std::uint64_t connection) const;
    // One save: the value as decimal digits with `request`, the echo checked against it.
    bool saveValue(std::uint8_t request, std::uint8_t reply, std::uint16_t value,
                   const char* prefix, std::uint64_t connection, ExchangeOutcome* outcome);
    // Sends one request awaiting one reply; the reply, or empty when none (or an empty one) came.
    FrameBuffer readOne(std::uint8_t request, std::uint64_t connection,
                        const std::string& content = {}, ExchangeOutcome* outcome = nullptr);
    FrameBuffer readOneOn(Exchange& exchange, std::uint8_t request, const std::string& content = {},
                          ExchangeOutcome* outcome = nullptr);
    std::optional<std::uint16_t> readVBattOn(Exchange& exchange);
    // A watched sensor's read; its failure is reported to the scan loop.
    std::optional<std::uint16_t> readSensor(std::uint8_t request, std::uint64_t connection,
                                            FrameBuffer* unreadable);
    // The checks every numeric reading goes through (its letter, its content, the numeric
    // test), each failure logged as `prefix` followed by its ending.
    static std::optional<std::uint16_t> numericReply(const FrameBuffer& reply, std::uint8_t letter,
                                                     const char* prefix);
    void post(const char* name, const char* key, std::int64_t value);
    std::uint64_t replyTimeoutMs() const {
        return static_cast<std::uint64_t>(m_timing.replyTimeout.count());
    }
    void announce(ConnectionState state);

    std::shared_ptr<SerialManager> m_serialManager;  // set once by create(), then only read
    Timing m_timing;                                 // set once by create(), then only read
    mutable std::mutex m_revisionMutex;  // guards m_revision (written by whichever thread reads)
    std::string m_revision = "???";
    float m_batteryLevel = 0.0f;
    std::int32_t m_reedSensor = 0;
    std::int32_t m_infraRed = 0;
    std::atomic<ConnectionState> m_connectionState{Disconnected};  // written on the scan thread
    std::atomic<bool> m_announcedAny{false};
};

}  // namespace vornix
