// The device's side of the line protocol without the line: request lines in, reply frames out.
// It keeps what the device keeps (settings, revision, configuration mode, the motor test's
// schedule, the sensor readings) and the injected faults. Time comes in as an argument and
// nothing here waits, reads or writes a descriptor, so tables of requests and replies test it
// directly. Not thread-safe: SimulatedDevice holds it under one mutex and runs it on its thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/MotorSchedule.h"
#include "sim/SimulatedDevice.h"

namespace vornix::sim {

class DeviceModel {
public:
    using Clock = std::chrono::steady_clock;

    // The options' revision, settings order and motor pace, the default settings; the
    // simulated readings count from `born`.
    DeviceModel(const Options& options, Clock::time_point born);

    // A request the device will answer once `delay` has passed, with `fault` applied.
    struct Request {
        char letter;
        std::string content;  // what follows the letter: "150" of "S150"
        Fault fault;
        std::chrono::milliseconds delay;
    };
    // What obeying a request gives: the frames to write (terminators included; none while
    // muted or for a request the device ignores), and the settings to keep after Z.
    struct Answer {
        std::vector<std::string> frames;
        std::optional<Settings> saved;
    };

    // One request line without its terminator ("S150"). Absent when the device does not answer
    // at all: an empty line, out of configuration mode, or a Silent fault for the letter.
    std::optional<Request> accept(std::string_view text) const;
    // Obeys the request at `now` (after its delay): saves a setting (keeping the low 16 bits of
    // its number; no number, no answer), starts the motor test, saves and leaves configuration
    // mode on Z, answers readings; other letters are ignored.
    Answer answer(const Request& request, Clock::time_point now);

    // The motor test: when its next frame is due, and that frame (absent while muted); the
    // schedule moves on either way.
    std::optional<Clock::time_point> motorDue() const;
    std::optional<std::string> motorFrame();

    // What the port saw of the tool. A close ends a stream (nobody would read it). After Z, a close
    // of the port followed by an open (or the line coming back after a hang-up) is the tool opening
    // the port again: the device is in configuration mode again. lineReturned() is true when that
    // happened (the port then opens its own end again).
    void toolClosedPort();
    void toolOpenedPort();
    bool lineReturned();
    // A new pty after a pulled cable: no motor test runs, no close after Z is pending.
    void replugged();

    // --- Device state, as SimulatedDevice shows it --------------------------------------------
    const Settings& settings() const { return m_settings; }
    void setSettings(const Settings& settings) { m_settings = settings; }
    void setRevision(const std::string& revision) { m_revision = revision; }
    void setSettingsOrder(const std::string& letters) { m_settingsOrder = letters; }
    void setMotorPace(std::chrono::milliseconds samplePeriod, int samplesPerPass);
    void setStreamRate(int framesPerSecond) { m_streamRate = framesPerSecond; }
    void setBatteryRaw(std::optional<std::uint16_t> raw) { m_battery = raw; }
    void setReed(std::optional<std::uint16_t> value) { m_reed = value; }
    void setIR(std::optional<std::uint16_t> value) { m_infraRed = value; }
    bool inConfiguration() const { return m_inConfiguration; }
    void reenterConfiguration() { m_inConfiguration = true; }
    int saveCount() const { return m_saves; }

    // --- Faults -------------------------------------------------------------------------------
    void setFault(char requestLetter, Fault fault);
    void clearFaults();  // faults and delays
    void setReplyDelay(std::chrono::milliseconds delay) { m_replyDelay = delay; }
    void setReplyDelayFor(char requestLetter, std::chrono::milliseconds delay);
    void setMuted(bool muted) { m_muted = muted; }

private:
    std::uint16_t battery(Clock::time_point now) const;
    std::uint16_t reed(Clock::time_point now) const;
    std::uint16_t infraRed(Clock::time_point now);
    std::uint16_t settingFor(char replyLetter) const;

    const Clock::time_point m_born;
    Settings m_settings;
    std::string m_revision;
    std::string m_settingsOrder;
    std::chrono::milliseconds m_motorPeriod;
    int m_motorSamples;
    int m_streamRate;  // monitor frames a second after M; 0: the two passes
    std::optional<std::uint16_t> m_battery, m_reed, m_infraRed;  // fixed readings
    unsigned m_infraRedReads = 0;
    std::map<char, Fault> m_faults;
    std::chrono::milliseconds m_replyDelay{0};
    std::map<char, std::chrono::milliseconds> m_letterDelays;
    bool m_muted = false;
    bool m_inConfiguration = true;
    bool m_closedSinceSave = false;  // the tool closed the port after Z
    int m_saves = 0;
    MotorSchedule m_motor;
};

}  // namespace vornix::sim
