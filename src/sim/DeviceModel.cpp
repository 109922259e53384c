#include "sim/DeviceModel.h"

#include "link/Globals.h"
#include "sim/Replies.h"
#include "sim/SensorReadings.h"
#include "sim/SettingSlots.h"
#include "support/NumberText.h"

namespace vornix::sim {

DeviceModel::DeviceModel(const Options& options, Clock::time_point born)
    : m_born(born),
      m_revision(options.revision),
      m_settingsOrder(options.settingsOrder),
      m_motorPeriod(options.motorSamplePeriod),
      m_motorSamples(options.motorSamplesPerPass),
      m_streamRate(options.streamRate) {}

std::optional<DeviceModel::Request> DeviceModel::accept(std::string_view text) const {
    if (text.empty() || !m_inConfiguration) return std::nullopt;  // after Z: deaf until reopened
    Request request{text.front(), std::string(text.substr(1)), Fault::None, m_replyDelay};
    if (const auto it = m_faults.find(request.letter); it != m_faults.end())
        request.fault = it->second;
    if (request.fault == Fault::Silent) return std::nullopt;
    // The letter's own delay comes on top of the general one: 20 ms for every reply and 30 ms for
    // this letter make 50 ms.
    if (const auto it = m_letterDelays.find(request.letter); it != m_letterDelays.end())
        request.delay += it->second;
    return request;
}

DeviceModel::Answer DeviceModel::answer(const Request& request, Clock::time_point now) {
    Answer answer;
    const Fault fault = request.fault;
    switch (request.letter) {
        case READ_REV_REQ:
            answer.frames.push_back(
                replyFrame(static_cast<char>(READ_REV_RESP), m_revision, false, fault));
            break;
        case READ_V_BATT_REQ:
            answer.frames.push_back(
                replyFrame(static_cast<char>(READ_V_BATT_RESP), battery(now), fault));
            break;
        case READ_REED_SENSOR_REQ:
            answer.frames.push_back(
                replyFrame(static_cast<char>(READ_REED_SENSOR_RESP), reed(now), fault));
            break;
        case READ_IR_REQ:
            answer.frames.push_back(irReplyFrame(infraRed(now), fault));
            break;
        case READ_SETTINGS_REQ:
            for (const char reply : m_settingsOrder)
                answer.frames.push_back(replyFrame(reply, settingFor(reply), fault));
            break;
        case TEST_MOTOR_REQ:
            if (m_streamRate > 0)
                m_motor.startStream(now, std::chrono::microseconds(1'000'000 / m_streamRate));
            else
                m_motor.start(now, m_motorPeriod);
            break;
        case SAVE_EXIT_REQ:
            m_inConfiguration = false;
            m_closedSinceSave = false;
            ++m_saves;
            m_motor.stop();
            answer.saved = m_settings;
            break;
        default:
            if (const SettingSlot* slot = slotForRequest(request.letter)) {
                // The device keeps the low 16 bits of the number; a request without one goes
                // unanswered.
                const auto value = numericValue(request.content);
                if (!value) break;
                m_settings.*slot->member = *value;
                answer.frames.push_back(replyFrame(slot->reply, *value, fault));
            }
            // Any other letter: the device ignores it.
            break;
    }
    if (m_muted) answer.frames.clear();
    return answer;
}

std::optional<DeviceModel::Clock::time_point> DeviceModel::motorDue() const {
    return m_motor.due();
}

std::optional<std::string> DeviceModel::motorFrame() {
    // The pace and the threshold are passed at every step, so a change during a test counts from
    // the next step.
    std::string frame = m_motor.step(m_motorPeriod, m_motorSamples, m_settings.currThreshold);
    if (m_muted || frame.empty()) return std::nullopt;
    return frame;
}

void DeviceModel::toolClosedPort() {
    if (m_motor.isStreaming()) m_motor.stop();
    if (!m_inConfiguration) m_closedSinceSave = true;
}

void DeviceModel::toolOpenedPort() {
    // After Z, an open with no close recorded leaves the device deaf.
    if (!m_inConfiguration && m_closedSinceSave) {
        m_inConfiguration = true;
        m_closedSinceSave = false;
    }
}

bool DeviceModel::lineReturned() {
    if (m_inConfiguration) return false;
    m_inConfiguration = true;
    return true;
}

// The mode stays as it was: a device that had obeyed Z is still deaf after this.
void DeviceModel::replugged() {
    m_closedSinceSave = false;
    m_motor.stop();
}

void DeviceModel::setMotorPace(std::chrono::milliseconds samplePeriod, int samplesPerPass) {
    m_motorPeriod = samplePeriod;
    m_motorSamples = samplesPerPass;
}

void DeviceModel::setFault(char requestLetter, Fault fault) {
    if (fault == Fault::None) {
        m_faults.erase(requestLetter);
    } else {
        m_faults[requestLetter] = fault;
    }
}

// Muting and fixed readings stay in force.
void DeviceModel::clearFaults() {
    m_faults.clear();
    m_letterDelays.clear();
    m_replyDelay = std::chrono::milliseconds{0};
}

void DeviceModel::setReplyDelayFor(char requestLetter, std::chrono::milliseconds delay) {
    m_letterDelays[requestLetter] = delay;
}

std::uint16_t DeviceModel::battery(Clock::time_point now) const {
    // The test is for presence, so a fixed reading of 0 counts too.
    return m_battery ? *m_battery : simulatedBattery(now - m_born);
}

std::uint16_t DeviceModel::reed(Clock::time_point now) const {
    return m_reed ? *m_reed : simulatedReed(now - m_born);
}

std::uint16_t DeviceModel::infraRed(Clock::time_point now) {
    if (m_infraRed) return *m_infraRed;
    // The first simulated read passes 1; fixed readings do not advance the count.
    return simulatedInfraRed(now - m_born, ++m_infraRedReads);
}

// A letter of the settings order that names no setting answers 0.
std::uint16_t DeviceModel::settingFor(char replyLetter) const {
    const SettingSlot* slot = slotForReply(replyLetter);
    return slot ? m_settings.*slot->member : 0;
}

}  // namespace vornix::sim
