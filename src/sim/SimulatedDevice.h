// The device stand-in: plays the device's side of the line protocol on the master side of a
// pseudo-terminal, on a thread of its own, and publishes the slave as `cu.Vornix-<name>`. The
// device itself is the DeviceModel, the line the PtyPort; this class runs them and keeps the
// record. Owned by a test or by vornix-devsim; every public operation may be called from any
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vornix::sim {

using namespace std::chrono_literals;

// The six settings the device keeps, named by their reply letters c, i, r, l, s, t.
struct Settings {
    std::uint16_t currThreshold = 250;    // c
    std::uint16_t minIRDetection = 40;    // i
    std::uint16_t posRotation = 3;        // r
    std::uint16_t negRotation = 2;        // l
    std::uint16_t motorSpeed = 80;        // s
    std::uint16_t cycleTimeoutMins = 90;  // t

    bool operator==(const Settings&) const = default;
};

// One request frame as it arrived: the bytes exactly as the tool wrote them, terminator
// included ("S150\n\r"), and when the line feed arrived.
struct ReceivedFrame {
    std::string bytes;
    std::chrono::steady_clock::time_point at;

    // The request letter (first byte), or 0 for an empty line.
    char letter() const { return bytes.empty() ? '\0' : bytes.front(); }
    // The bytes without the terminator's line feed and carriage returns ("S150").
    std::string text() const;
};

// How the stand-in answers one request letter; set with setFault(). Each fault applies to
// every frame of the reply (all six of a settings read).
enum class Fault {
    None,
    Silent,             // no answer at all
    WrongLetter,        // another valid reply letter: v for most, b for V, "n,<value>" for N
    NoSeparator,        // "v1332" (for N: "IR1332")
    SwappedTerminator,  // ends with CR then LF
    NoContent,          // "v," (for N: "IR: ")
    NonNumeric,         // "v,abc" (for N: "IR: abc")
    WrongEcho,          // the number in the reply is one more than the stored value
};

struct Options {
    // The port appears as <dir>/cu.Vornix-<name>. With an empty dir no link is made and
    // portPath() is the /dev/pts/N path.
    std::string name = "sim";
    std::filesystem::path dir;
    std::string revision = "1.2";
    // Settings are loaded from this JSON file at start when it exists and written on Z.
    std::optional<std::filesystem::path> stateFile;
    // Order of the six frames answering G: any string of the letters c i r l s t. A letter may
    // be left out (only five frames) or repeated. The default is deliberately not c,i,r,l,s,t.
    std::string settingsOrder = "slctir";
    // Motor test: per pass, this many "IMEAS: <current>" frames one period apart, then "MX:<peak>".
    std::chrono::milliseconds motorSamplePeriod = 100ms;
    int motorSamplesPerPass = 10;
    // Above 0: the motor-test command starts a sustained stream of this many "IMEAS: <current>"
    // frames a second instead, without a pass end, until Save & Exit, a pulled cable or the
    // tool closing the port (for load tests of the tool).
    int streamRate = 0;
    // Logs every frame received and sent at debug level through the Logger.
    bool verbose = false;
};

class SimulatedDevice {
public:
    // Opens the pty (slave in raw mode, 115200), makes the link and starts answering. The
    // exclusive mode a driver sets on the port is cleared once that driver has closed it, as a
    // real port's last close does, so a tool not running as root can open the port again.
    // Throws std::system_error when the pty or the link cannot be made.
    explicit SimulatedDevice(Options options = {});
    ~SimulatedDevice();  // stops the thread and removes the link
    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    // The path the tool opens: the link in dir (or the /dev/pts/N path without one).
    std::string portPath() const;
    // The current /dev/pts/N behind the link (changes on replug); empty while unplugged.
    std::string slavePath() const;

    // --- Device state ------------------------------------------------------------------------
    Settings settings() const;
    void setSettings(const Settings& settings);
    void setRevision(const std::string& revision);
    void setSettingsOrder(const std::string& letters);
    void setMotorPace(std::chrono::milliseconds samplePeriod, int samplesPerPass);
    // Monitor frames a second of the stream the next motor-test command starts (0: two passes).
    void setStreamRate(int framesPerSecond);
    // Fixed sensor readings; std::nullopt returns to the simulated ones (a battery near 12 V
    // draining one step every 30 s, a reed sensor toggling every 2 s, a wandering infra-red).
    void setBatteryRaw(std::optional<std::uint16_t> raw);
    void setReed(std::optional<std::uint16_t> value);
    void setIR(std::optional<std::uint16_t> value);
    void setVerbose(bool verbose);

    // After Z the device has saved and left configuration mode: it answers nothing (requests
    // are still recorded) until the tool closes the port and opens it again (the stand-in
    // watches the slave node for closes and opens), or until reenterConfiguration() is called.
    bool inConfiguration() const;
    void reenterConfiguration();
    // Number of Z commands obeyed so far.
    int saveCount() const;

    // --- Fault injection (each takes effect at the next request) ------------------------------
    void setFault(char requestLetter, Fault fault);
    void setSilentFor(const std::string& requestLetters);  // Fault::Silent for each letter
    void clearFaults();                                    // faults, delay and trickle off
    void setReplyDelay(std::chrono::milliseconds delay);   // before every answer
    // Before the answers to one request letter only (added to the delay above): a late reply.
    void setReplyDelayFor(char requestLetter, std::chrono::milliseconds delay);
    // A hung device: nothing at all is written (no answers, no monitor frames) while muted;
    // requests are still recorded. Not undone by clearFaults; sendRaw still writes.
    void setMuted(bool muted);
    // Sends answers and monitor frames one byte at a time with this pause after each byte
    // (0: whole frames). sendRaw and sendFrame are never trickled.
    void setTrickle(std::chrono::milliseconds perByte);

    // Unsolicited output, written at once between whole frames of the device's own output.
    // False when unplugged. Blocks while the line's buffer is full and the tool does not read.
    bool sendRaw(const std::string& bytes);
    bool sendFrame(const std::string& text);  // text + LF CR

    // Pulling the cable: the thread stops, master and the stand-in's own slave descriptor are
    // closed (the /dev/pts/N node vanishes) and the link is removed. replug() makes a new pty
    // and the link again under the same name (throws std::system_error when it cannot). Both do
    // nothing when already in that state.
    void unplug();
    void replug();
    bool isPlugged() const;

    // --- What the tool sent -------------------------------------------------------------------
    std::vector<ReceivedFrame> received() const;
    void clearReceived();
    // The first recorded frame (already received or arriving within timeout) that matches.
    std::optional<ReceivedFrame> waitForRequest(
        const std::function<bool(const ReceivedFrame&)>& matches,
        std::chrono::milliseconds timeout = 5s) const;
    std::optional<ReceivedFrame> waitForRequest(char letter,
                                                std::chrono::milliseconds timeout = 5s) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace vornix::sim
