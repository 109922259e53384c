// The model of the one attached device: its command set as typed operations, its connection
// state, and the events that carry results to the window or the command-line tool.
// Creating one starts the port scan at once. Held by std::shared_ptr; the scan thread keeps it
// (and its SerialManager) alive until the thread ends, even after the owner let go.
// Operations block their calling thread for the exchange (up to 1 s, settings up to 6 s).
#pragma once

#include "device/SettingsData.h"
#include "link/Globals.h"
#include "support/FrameBuffer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vornix {

class SerialManager;

class DeviceManager : public std::enable_shared_from_this<DeviceManager> {
    class Token {
        explicit Token() = default;
        friend class DeviceManager;
    };

public:
    // Starts the scan over the candidate ports (paths containing "Vornix"), or, when
    // fixedPorts is given, over exactly those paths with no product-word filter.
    static std::shared_ptr<DeviceManager> create(
        std::optional<std::vector<std::string>> fixedPorts = std::nullopt);

    void stop();
    std::shared_ptr<SerialManager> getSerialManager() const;
    bool isConnected() const;
    void setConnectionState(ConnectionState state);
    ConnectionState getConnectionState() const;
    void enableKeepaliveCheck(bool enable);
    void clean();

    std::optional<std::string> readRevision();
    std::uint16_t readVBatt();
    void onMonitorFrameReceived(const FrameBuffer& frame);

    std::optional<SettingsData> readSettings();
    bool saveCurrentLimit(std::uint16_t value);
    bool saveIR(std::uint16_t value);
    bool savePositiveRotation(std::uint16_t value);
    bool saveNegativeRotation(std::uint16_t value);
    bool saveMotorSpeed(std::uint16_t value);
    bool saveCycleTimeout(std::uint16_t value);
    // Sends Z, awaiting no reply; false when it could not be written.
    bool saveAndExit();

    std::uint16_t readReedSensor();
    std::uint16_t readIR();
    void startMotorMonitoring();

    // Waits until the scan thread has ended (after Disconnected) and let go of this object;
    // false when `timeout` passed first. For a program that must end without threads running.
    bool waitUntilStopped(std::chrono::milliseconds timeout) const;

    // Only create() can make the token.
    explicit DeviceManager(Token);

    ~DeviceManager();
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

private:
    // One save: the value as decimal digits with `request`, the echo checked against it.
    bool saveValue(std::uint8_t request, std::uint8_t reply, std::uint16_t value,
                   const char* prefix);
    // A one-reply read of `request`; absent (logged by the exchange) or the first frame.
    // Sends one request awaiting one reply; the reply, or empty when none (or an empty one) came.
    FrameBuffer readOne(std::uint8_t request, const std::string& content = {});
    // The checks every numeric reply goes through (its letter, its content, the numeric test),
    // each failure logged as `prefix` followed by its ending.
    static std::optional<std::uint16_t> numericReply(const FrameBuffer& reply, std::uint8_t letter,
                                                     const char* prefix);
    void post(const char* name, const char* key, std::int64_t value);

    std::shared_ptr<SerialManager> m_serialManager;  // set once by create(), then only read
    std::string m_revision = "???";                  // scan thread only
    float m_batteryLevel = 0.0f;
    std::int32_t m_reedSensor = 0;
    std::int32_t m_infraRed = 0;
    std::atomic<ConnectionState> m_connectionState{Disconnected};  // written on the scan thread
};

}  // namespace vornix
