// The record of the device's six settings (unsigned 16-bit each), made afresh by every
// successful settings read and then only read.
#pragma once

#include <cstdint>
#include <optional>

#include "support/FrameBuffer.h"

namespace vornix {

class SettingsData {
public:
    SettingsData(std::uint16_t currThreshold, std::uint16_t minIRDetection,
                 std::uint16_t posRotation, std::uint16_t negRotation, std::uint16_t motorSpeed,
                 std::uint16_t cycleTimeoutMins);

    std::uint16_t getCurrThreshold() const { return m_currThreshold; }
    std::uint16_t getMinIRDetection() const { return m_minIRDetection; }
    std::uint16_t getPosRotation() const { return m_posRotation; }
    std::uint16_t getNegRotation() const { return m_negRotation; }
    std::uint16_t getMotorSpeed() const { return m_motorSpeed; }
    std::uint16_t getCycleTimeoutMins() const { return m_cycleTimeoutMins; }
    void setCurrThreshold(std::uint16_t v) { m_currThreshold = v; }
    void setMinIRDetection(std::uint16_t v) { m_minIRDetection = v; }
    void setPosRotation(std::uint16_t v) { m_posRotation = v; }
    void setNegRotation(std::uint16_t v) { m_negRotation = v; }
    void setMotorSpeed(std::uint16_t v) { m_motorSpeed = v; }
    void setCycleTimeoutMins(std::uint16_t v) { m_cycleTimeoutMins = v; }

    // Consumes the replies of a settings read (the list is empty afterwards). All six start
    // missing; a reply under a setting's letter whose content holds a number 0..65535 (the
    // numeric test of replyValue) fills it (the last such wins); absent when any of the six is
    // still missing.
    static std::optional<SettingsData> createFromResults(FrameList& results);

    bool operator==(const SettingsData&) const = default;

private:
    std::uint16_t m_currThreshold;
    std::uint16_t m_minIRDetection;
    std::uint16_t m_posRotation;
    std::uint16_t m_negRotation;
    std::uint16_t m_motorSpeed;
    std::uint16_t m_cycleTimeoutMins;
};

}  // namespace vornix
