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
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vornix {

class SerialManager;

class DeviceManager : public std::enable_shared_from_this<DeviceManager> {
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
    bool saveAndExit();

    std::uint16_t readReedSensor();
    std::uint16_t readIR();
    void startMotorMonitoring();

    ~DeviceManager();
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

private:
    DeviceManager();
    // (implementation fields are the device layer's: m_serialManager, m_revision,
    //  m_batteryLevel, m_reedSensor, m_infraRed, m_connectionState)
};

}  // namespace vornix
