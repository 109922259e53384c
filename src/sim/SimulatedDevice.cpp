#include "sim/SimulatedDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "link/Globals.h"
#include "sim/Replies.h"
#include "sim/StateFile.h"
#include "sim/UniqueFd.h"
#include "support/Logger.h"
#include "support/NumberText.h"

namespace vornix::sim {

using Clock = std::chrono::steady_clock;

std::string ReceivedFrame::text() const {
    std::string out;
    for (const char c : bytes) {
        if (c != static_cast<char>(END_1) && c != static_cast<char>(END_2)) out.push_back(c);
    }
    return out;
}

namespace {

// Longest request line kept while waiting for its line feed; a longer one is dropped.
constexpr std::size_t kMaxLine = std::size_t{64} * 1024;
// While nobody has the slave open the master reports a hang-up on every poll, so the thread
// looks again at this pace instead of waiting on the master.
constexpr std::chrono::milliseconds kHangupRecheck{50};
// How long a line feed waits for the carriage return that follows it, so the record holds the
// whole terminator.
constexpr std::chrono::milliseconds kTerminatorWait{20};

int toPollTimeout(std::chrono::milliseconds ms) {
    return static_cast<int>(std::clamp<long long>(ms.count(), 0, 60'000));
}

void makeRaw(int fd) {
    termios attrs{};
    if (::tcgetattr(fd, &attrs) != 0) return;
    ::cfmakeraw(&attrs);
    ::cfsetspeed(&attrs, B115200);
    ::tcsetattr(fd, TCSANOW, &attrs);
}

std::string linkPath(const Options& options) {
    if (options.dir.empty()) return {};
    return (options.dir / ("cu." + std::string(PRODUCT_WORD) + "-" + options.name)).string();
}

}  // namespace

struct SimulatedDevice::Impl {
    explicit Impl(Options o) : options(std::move(o)), link(linkPath(options)) {}

    // --- fixed after construction -------------------------------------------------------------
    const Options options;
    const std::string link;  // empty: no link
    const Clock::time_point born = Clock::now();

    // --- device state, guarded by stateMutex --------------------------------------------------
    mutable std::mutex stateMutex;  // guards everything down to irReads
    Settings settings;
    std::string revision;
    std::string settingsOrder;
    std::chrono::milliseconds motorPeriod{100};
    int motorSamples = 10;
    std::optional<std::uint16_t> batteryOverride, reedOverride, irOverride;
    std::map<char, Fault> faults;
    std::chrono::milliseconds replyDelay{0};
    std::map<char, std::chrono::milliseconds> letterDelays;
    bool muted = false;
    std::chrono::milliseconds trickle{0};
    bool verbose = false;
    bool inConfiguration = true;
    int saves = 0;
    unsigned irReads = 0;

    // --- what the tool sent -------------------------------------------------------------------
    mutable std::mutex recordMutex;  // guards record
    mutable std::condition_variable recordChanged;
    std::vector<ReceivedFrame> record;

    // --- the pty ------------------------------------------------------------------------------
    // Guards master/slave values and every write to the master, so frames never interleave.
    // The thread reads `master` without it: the descriptors change only while it is stopped.
    mutable std::mutex ioMutex;
    UniqueFd master;
    UniqueFd ownSlave;  // held so the master never reads EIO before the tool opens the port
    std::string slaveName;
    // Watches the slave node for opens and closes by the tool (our own slave is opened first).
    UniqueFd watch;

    // --- the thread ---------------------------------------------------------------------------
    std::mutex plugMutex;  // serialises unplug, replug and the destructor
    std::mutex runMutex;   // guards stopRequested (mirrored in `stopping` for lock-free reads)
    std::condition_variable runChanged;
    bool stopRequested = false;
    std::atomic<bool> stopping{false};
    std::atomic<bool> plugged{false};
    std::atomic<bool> wantOwnSlave{false};
    UniqueFd wakeRead, wakeWrite;
    std::thread thread;

    // --- device thread only -------------------------------------------------------------------
    std::string pending;  // bytes of a request line still waiting for its line feed
    bool hungUp = false;  // nobody holds the slave open
    bool sawHangup = false;
    bool closedSinceSave = false;  // the tool closed the port after Z
    int motorStep = -1;            // -1: no motor test running
    Clock::time_point motorNext;
    std::uint16_t motorPeak = 0;

    void plugIn();
    void pullOut();
    void startThread();
    void stopThread();
    void wake() const;
    bool pause(std::chrono::milliseconds duration);
    bool writeAll(const std::string& bytes, std::chrono::milliseconds perByte);
    void send(const std::string& frame);

    void run();
    void checkHangup();
    void watchEvents();
    bool readInput();
    void takeRequests();
    void dispatch(std::string bytes, Clock::time_point at);
    void answer(const std::string& text);
    void motorTick();
    void saveAndLeave();
    void reopenOwnSlave();

    std::uint16_t battery() const;
    std::uint16_t reed() const;
    std::uint16_t infraRed();
    std::uint16_t settingFor(char replyLetter) const;
    void log(const char* direction, const std::string& bytes) const;
};

// ------------------------------------------------------------------------------------------------
// Plugging

void SimulatedDevice::Impl::plugIn() {
    // posix_openpt with O_CLOEXEC so a child process (the CLI under test) never inherits the
    // master and keeps the port alive after unplug.
    UniqueFd m(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!m || ::grantpt(m.get()) != 0 || ::unlockpt(m.get()) != 0) {
        throw std::system_error(errno, std::generic_category(), "posix_openpt");
    }
    char name[128] = {};
    if (::ptsname_r(m.get(), name, sizeof name) != 0) {
        throw std::system_error(errno, std::generic_category(), "ptsname_r");
    }
    UniqueFd s(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!s) throw std::system_error(errno, std::generic_category(), "open pty slave");
    makeRaw(s.get());
    ::fcntl(m.get(), F_SETFL, ::fcntl(m.get(), F_GETFL) | O_NONBLOCK);

    UniqueFd w(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!w || ::inotify_add_watch(w.get(), name, IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        throw std::system_error(errno, std::generic_category(), "inotify");
    }

    if (!link.empty()) {
        std::error_code ignored;
        std::filesystem::remove(link, ignored);  // a link left behind by an earlier run
        std::error_code error;
        std::filesystem::create_symlink(name, link, error);
        if (error) throw std::system_error(error, "symlink " + link);
    }
    {
        std::lock_guard lock(ioMutex);
        master = std::move(m);
        ownSlave = std::move(s);
        slaveName = name;
        watch = std::move(w);
    }
    pending.clear();
    hungUp = false;
    sawHangup = false;
    closedSinceSave = false;
    motorStep = -1;
    plugged = true;
    try {
        startThread();
    } catch (...) {
        pullOut();
        throw;
    }
}

void SimulatedDevice::Impl::pullOut() {
    stopThread();
    if (!link.empty()) {
        std::error_code ignored;
        std::filesystem::remove(link, ignored);
    }
    std::lock_guard lock(ioMutex);
    watch.reset();
    master.reset();
    ownSlave.reset();
    slaveName.clear();
    plugged = false;
}

void SimulatedDevice::Impl::startThread() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    wakeRead.reset(fds[0]);
    wakeWrite.reset(fds[1]);
    {
        std::lock_guard lock(runMutex);
        stopRequested = false;
        stopping = false;
    }
    thread = std::thread([this] { run(); });
}

void SimulatedDevice::Impl::stopThread() {
    {
        std::lock_guard lock(runMutex);
        stopRequested = true;
        stopping = true;
    }
    runChanged.notify_all();
    wake();
    if (thread.joinable()) thread.join();
    wakeRead.reset();
    wakeWrite.reset();
}

void SimulatedDevice::Impl::wake() const {
    if (wakeWrite) {
        const char byte = 1;
        [[maybe_unused]] const auto n =
            ::write(wakeWrite.get(), &byte, 1);  // full pipe: awake anyway
    }
}

// Sleeps unless told to stop; false when stopping.
bool SimulatedDevice::Impl::pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(runMutex);
    return !runChanged.wait_for(lock, duration, [this] { return stopRequested; });
}

// Writes every byte (waiting while the line is full), optionally one at a time with a pause
// after each. Gives up when the thread is stopping or the master is gone.
bool SimulatedDevice::Impl::writeAll(const std::string& bytes, std::chrono::milliseconds perByte) {
    std::lock_guard lock(ioMutex);
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (stopping || !master) return false;
        const std::size_t chunk = perByte.count() > 0 ? 1 : bytes.size() - done;
        const ssize_t n = ::write(master.get(), bytes.data() + done, chunk);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            if (perByte.count() > 0 && done < bytes.size() && !pause(perByte)) return false;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd out{master.get(), POLLOUT, 0};
            ::poll(&out, 1, 50);
            continue;
        }
        return false;
    }
    return true;
}

void SimulatedDevice::Impl::send(const std::string& frame) {
    std::chrono::milliseconds perByte;
    {
        std::lock_guard lock(stateMutex);
        if (muted) return;
        perByte = trickle;
    }
    log("=>", frame);
    writeAll(frame, perByte);
}

// ------------------------------------------------------------------------------------------------
// The device thread

void SimulatedDevice::Impl::run() {
    while (!stopping) {
        if (wantOwnSlave.exchange(false)) reopenOwnSlave();

        int timeout = -1;
        if (motorStep >= 0) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(motorNext - Clock::now());
            timeout = toPollTimeout(left);
        }
        if (hungUp)
            timeout = timeout < 0 ? toPollTimeout(kHangupRecheck)
                                  : std::min(timeout, toPollTimeout(kHangupRecheck));

        pollfd fds[3] = {
            {wakeRead.get(), POLLIN, 0}, {watch.get(), POLLIN, 0}, {master.get(), POLLIN, 0}};
        const nfds_t count = hungUp ? 2 : 3;
        const int ready = ::poll(fds, count, timeout);
        if (ready < 0 && errno != EINTR) break;
        if (stopping) break;
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (::read(wakeRead.get(), drain, sizeof drain) > 0) {
            }
        }
        if (fds[1].revents & POLLIN) watchEvents();
        if (hungUp) {
            checkHangup();
        } else if (count == 3 && (fds[2].revents & POLLIN)) {
            if (readInput()) takeRequests();
        } else if (count == 3 && (fds[2].revents & (POLLHUP | POLLERR))) {
            hungUp = true;
            sawHangup = true;
        }
        if (motorStep >= 0 && Clock::now() >= motorNext) motorTick();
    }
}

// Nobody had the slave open; once someone opens it again, a device that left configuration
// mode enters it again (the tool reopened the port).
void SimulatedDevice::Impl::checkHangup() {
    pollfd probe{master.get(), POLLIN, 0};
    if (::poll(&probe, 1, 0) < 0) return;
    if (probe.revents & POLLHUP) return;
    hungUp = false;
    bool reentered = false;
    {
        std::lock_guard lock(stateMutex);
        if (!inConfiguration && sawHangup) {
            inConfiguration = true;
            reentered = true;
        }
    }
    sawHangup = false;
    if (reentered) reopenOwnSlave();
}

// The tool opened or closed the port. A pty keeps its exclusive mode after the tool's close
// while our own slave descriptor is open (a real port drops it with its last close), and would
// refuse the tool's next open unless it runs as root: so once no driver holds its lock on the
// port any more, exclusive mode is cleared here. After Z, a close followed by an open is the
// tool opening the port again: the device is back in configuration mode.
void SimulatedDevice::Impl::watchEvents() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(watch.get(), buffer, sizeof buffer);
        if (n <= 0) return;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
                if (ownSlave && ::flock(ownSlave.get(), LOCK_EX | LOCK_NB) == 0) {
                    ::ioctl(ownSlave.get(), TIOCNXCL);
                    ::flock(ownSlave.get(), LOCK_UN);
                }
                std::lock_guard lock(stateMutex);
                if (!inConfiguration) closedSinceSave = true;
            } else if (event->mask & IN_OPEN) {
                std::lock_guard lock(stateMutex);
                if (!inConfiguration && closedSinceSave) {
                    inConfiguration = true;
                    closedSinceSave = false;
                }
            }
        }
    }
}

// Appends what the master has to `pending`; false when nothing came (hang-up noted).
bool SimulatedDevice::Impl::readInput() {
    char buffer[512];
    bool got = false;
    for (;;) {
        const ssize_t n = ::read(master.get(), buffer, sizeof buffer);
        if (n > 0) {
            pending.append(buffer, static_cast<std::size_t>(n));
            got = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // EIO (or end of file): the last slave descriptor was closed.
        hungUp = true;
        sawHangup = true;
        break;
    }
    if (pending.size() > kMaxLine && pending.find(static_cast<char>(END_1)) == std::string::npos) {
        pending.clear();
    }
    return got;
}

// Cuts `pending` at each line feed; the carriage return after it belongs to the same frame.
void SimulatedDevice::Impl::takeRequests() {
    for (;;) {
        const auto lf = pending.find(static_cast<char>(END_1));
        if (lf == std::string::npos) return;
        const auto at = Clock::now();
        if (lf + 1 == pending.size()) {
            // The carriage return may still be on its way (a trickling writer).
            pollfd more{master.get(), POLLIN, 0};
            if (::poll(&more, 1, toPollTimeout(kTerminatorWait)) > 0 && (more.revents & POLLIN))
                readInput();
        }
        std::size_t end = lf + 1;
        if (end < pending.size() && pending[end] == static_cast<char>(END_2)) ++end;
        std::string frame = pending.substr(0, end);
        pending.erase(0, end);
        dispatch(std::move(frame), at);
        if (stopping) return;
    }
}

void SimulatedDevice::Impl::dispatch(std::string bytes, Clock::time_point at) {
    log("<=", bytes);
    std::string text;
    for (const char c : bytes) {
        if (c != static_cast<char>(END_1) && c != static_cast<char>(END_2)) text.push_back(c);
    }
    {
        std::lock_guard lock(recordMutex);
        record.push_back(ReceivedFrame{std::move(bytes), at});
    }
    recordChanged.notify_all();
    if (!text.empty()) answer(text);
}

void SimulatedDevice::Impl::answer(const std::string& text) {
    const char letter = text.front();
    const std::string content = text.substr(1);
    Fault fault = Fault::None;
    std::chrono::milliseconds delay{0};
    {
        std::lock_guard lock(stateMutex);
        if (!inConfiguration) return;  // left configuration mode: deaf until reopened
        if (const auto it = faults.find(letter); it != faults.end()) fault = it->second;
        delay = replyDelay;
        if (const auto it = letterDelays.find(letter); it != letterDelays.end())
            delay += it->second;
    }
    if (fault == Fault::Silent) return;
    if (delay.count() > 0 && !pause(delay)) return;

    const auto saveLetter = [](char request) -> char {
        switch (request) {
            case SAVE_CURR_LIMIT_REQ:
                return SAVE_CURR_LIMIT_RESP;
            case SAVE_IR_REQ:
                return SAVE_IR_RESP;
            case SAVE_POS_ROT_REQ:
                return SAVE_POS_ROT_RESP;
            case SAVE_NEG_ROT_REQ:
                return SAVE_NEG_ROT_RESP;
            case SAVE_MOTOR_SPEED_REQ:
                return SAVE_MOTOR_SPEED_RESP;
            case SAVE_CYCLE_TO_REQ:
                return SAVE_CYCLE_TO_RESP;
            default:
                return 0;
        }
    };

    switch (letter) {
        case READ_REV_REQ: {
            std::string rev;
            {
                std::lock_guard lock(stateMutex);
                rev = revision;
            }
            send(replyFrame(static_cast<char>(READ_REV_RESP), rev, false, fault));
            return;
        }
        case READ_V_BATT_REQ:
            send(replyFrame(static_cast<char>(READ_V_BATT_RESP), battery(), fault));
            return;
        case READ_REED_SENSOR_REQ:
            send(replyFrame(static_cast<char>(READ_REED_SENSOR_RESP), reed(), fault));
            return;
        case READ_IR_REQ:
            send(irReplyFrame(infraRed(), fault));
            return;
        case READ_SETTINGS_REQ: {
            std::string order;
            {
                std::lock_guard lock(stateMutex);
                order = settingsOrder;
            }
            for (const char reply : order) {
                if (stopping) return;
                send(replyFrame(reply, settingFor(reply), fault));
            }
            return;
        }
        case TEST_MOTOR_REQ:
            motorStep = 0;
            motorPeak = 0;
            {
                std::lock_guard lock(stateMutex);
                motorNext = Clock::now() + motorPeriod;
            }
            return;
        case SAVE_EXIT_REQ:
            saveAndLeave();
            return;
        default:
            break;
    }

    if (const char reply = saveLetter(letter); reply != 0) {
        // The device keeps the low 16 bits of the number; a request without one goes unanswered.
        const auto value = numericValue(content);
        if (!value) return;
        {
            std::lock_guard lock(stateMutex);
            switch (reply) {
                case SAVE_CURR_LIMIT_RESP:
                    settings.currThreshold = *value;
                    break;
                case SAVE_IR_RESP:
                    settings.minIRDetection = *value;
                    break;
                case SAVE_POS_ROT_RESP:
                    settings.posRotation = *value;
                    break;
                case SAVE_NEG_ROT_RESP:
                    settings.negRotation = *value;
                    break;
                case SAVE_MOTOR_SPEED_RESP:
                    settings.motorSpeed = *value;
                    break;
                case SAVE_CYCLE_TO_RESP:
                    settings.cycleTimeoutMins = *value;
                    break;
                default:
                    break;
            }
        }
        send(replyFrame(reply, settingFor(reply), fault));
    }
    // Any other letter: the device ignores it.
}

// One step of the motor test: per pass, a series of current samples rising towards the
// pass's peak, then the pass's end with that peak; two passes (one each way).
void SimulatedDevice::Impl::motorTick() {
    std::chrono::milliseconds period;
    int samples;
    std::uint16_t limit;
    {
        std::lock_guard lock(stateMutex);
        period = motorPeriod;
        samples = std::max(0, motorSamples);
        limit = settings.currThreshold;
    }
    const int perPass = samples + 1;
    const int pass = motorStep / perPass;
    const int index = motorStep % perPass;
    if (index < samples) {
        // A motor starting up: the current climbs and settles below the limit, a little
        // higher on the way back.
        const int settle = std::max(60, static_cast<int>(limit) * 3 / 5);
        const int current = settle * (index + 1) / perPass + 40 + pass * 15 + (motorStep * 7) % 11;
        const auto value = static_cast<std::uint16_t>(current);
        motorPeak = std::max(motorPeak, value);
        send(motorSampleFrame(value));
    } else {
        send(motorPassEndFrame(motorPeak));
        motorPeak = 0;
    }
    ++motorStep;
    if (motorStep >= 2 * perPass) {
        motorStep = -1;
    } else {
        motorNext += period;
    }
}

void SimulatedDevice::Impl::saveAndLeave() {
    Settings toSave;
    {
        std::lock_guard lock(stateMutex);
        toSave = settings;
        inConfiguration = false;
        closedSinceSave = false;
        ++saves;
    }
    if (options.stateFile && !saveSettings(*options.stateFile, toSave)) {
        Logger::getInstance().logError("devsim %s: could not write %s", options.name.c_str(),
                                       options.stateFile->c_str());
    }
    motorStep = -1;
}

void SimulatedDevice::Impl::reopenOwnSlave() {
    std::lock_guard lock(ioMutex);
    if (ownSlave || slaveName.empty()) return;
    // May fail while the tool holds the port exclusively; the hang-up watch copes without it.
    ownSlave.reset(::open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
}

// ------------------------------------------------------------------------------------------------
// Readings

std::uint16_t SimulatedDevice::Impl::battery() const {
    std::lock_guard lock(stateMutex);
    if (batteryOverride) return *batteryOverride;
    // 1332 is 12.0 V at 1/111 V per step; one step is lost every 30 s, down to 10.8 V.
    const auto drained =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - born).count() / 30;
    return static_cast<std::uint16_t>(std::max<long long>(1200, 1332 - drained));
}

std::uint16_t SimulatedDevice::Impl::reed() const {
    std::lock_guard lock(stateMutex);
    if (reedOverride) return *reedOverride;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - born).count();
    return static_cast<std::uint16_t>((elapsed / 2) % 2);
}

std::uint16_t SimulatedDevice::Impl::infraRed() {
    std::lock_guard lock(stateMutex);
    if (irOverride) return *irOverride;
    // A hand moving in front of the sensor: up and down over 8 s, with a little noise.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - born).count() % 8000;
    const long long triangle = ms < 4000 ? ms : 8000 - ms;
    ++irReads;
    return static_cast<std::uint16_t>(150 + triangle * 700 / 4000 + (irReads * 13) % 17);
}

std::uint16_t SimulatedDevice::Impl::settingFor(char replyLetter) const {
    std::lock_guard lock(stateMutex);
    switch (replyLetter) {
        case SAVE_CURR_LIMIT_RESP:
            return settings.currThreshold;
        case SAVE_IR_RESP:
            return settings.minIRDetection;
        case SAVE_POS_ROT_RESP:
            return settings.posRotation;
        case SAVE_NEG_ROT_RESP:
            return settings.negRotation;
        case SAVE_MOTOR_SPEED_RESP:
            return settings.motorSpeed;
        case SAVE_CYCLE_TO_RESP:
            return settings.cycleTimeoutMins;
        default:
            return 0;
    }
}

void SimulatedDevice::Impl::log(const char* direction, const std::string& bytes) const {
    {
        std::lock_guard lock(stateMutex);
        if (!verbose) return;
    }
    Logger::getInstance().logDebug("devsim %s %s %s", options.name.c_str(), direction,
                                   printable(bytes).c_str());
}

// ------------------------------------------------------------------------------------------------
// Public interface

SimulatedDevice::SimulatedDevice(Options options)
    : m_impl(std::make_unique<Impl>(std::move(options))) {
    Impl& d = *m_impl;
    d.settings = Settings{};
    if (d.options.stateFile) {
        if (auto loaded = loadSettings(*d.options.stateFile)) d.settings = *loaded;
    }
    d.revision = d.options.revision;
    d.settingsOrder = d.options.settingsOrder;
    d.motorPeriod = d.options.motorSamplePeriod;
    d.motorSamples = d.options.motorSamplesPerPass;
    d.verbose = d.options.verbose;
    std::lock_guard plug(d.plugMutex);
    d.plugIn();
}

SimulatedDevice::~SimulatedDevice() {
    std::lock_guard plug(m_impl->plugMutex);
    m_impl->pullOut();
}

std::string SimulatedDevice::portPath() const {
    if (!m_impl->link.empty()) return m_impl->link;
    return slavePath();
}

std::string SimulatedDevice::slavePath() const {
    std::lock_guard lock(m_impl->ioMutex);
    return m_impl->slaveName;
}

Settings SimulatedDevice::settings() const {
    std::lock_guard lock(m_impl->stateMutex);
    return m_impl->settings;
}

void SimulatedDevice::setSettings(const Settings& settings) {
    std::lock_guard lock(m_impl->stateMutex);
    m_impl->settings = settings;
}

void SimulatedDevice::setRevision(const std::string& revision) {
    std::lock_guard lock(m_impl->stateMutex);
    m_impl->revision = revision;
}

void SimulatedDevice::setSettingsOrder(const std::string& letters) {
    std::lock_guard lock(m_impl->stateMutex);
    m_impl->settingsOrder = letters;
}

void SimulatedDevice::setMotorPace(std::chrono::milliseconds samplePeriod, int samplesPerPass) {
    std::lock_guard lock(m_impl->stateMutex);
    m_impl->motorPeriod = samplePeriod;
    m_impl->motorSamples = samplesPerPass;
}

void SimulatedDevice::setBatteryRaw(std::optional<std::uint16_t> raw) {
    std::lock_guard lock(m_impl->stateMutex);
    m_impl->batteryOverride = raw;
}

void SimulatedDevice::setReed(std::optional<std::uint16_t> value) {
    std::lock_guard lock(m_impl->stateMutex);
    m_impl->reedOverride = value;
}

void SimulatedDevice::setIR(std::optional<std::uint16_t> value) {
    std::lock_guard lock(m_impl->stateMutex);
    m_impl->irOverride = value;
}

void SimulatedDevice::setVerbose(bool verbose) {
    std::lock_guard lock(m_impl->stateMutex);
    m_impl->verbose = verbose;
}

bool SimulatedDevice::inConfiguration() const {
    std::lock_guard lock(m_impl->stateMutex);
    return m_impl->inConfiguration;
}

void SimulatedDevice::reenterConfiguration() {
    {
        std::lock_guard lock(m_impl->stateMutex);
        m_impl->inConfiguration = true;
    }
    m_impl->wantOwnSlave = true;
    m_impl->wake();
}

int SimulatedDevice::saveCount() const {
    std::lock_guard lock(m_impl->stateMutex);
    return m_impl->saves;
}

void SimulatedDevice::setFault(char requestLetter, Fault fault) {
    std::lock_guard lock(m_impl->stateMutex);
    if (fault == Fault::None) {
        m_impl->faults.erase(requestLetter);
    } else {
        m_impl->faults[requestLetter] = fault;
    }
}

void SimulatedDevice::setSilentFor(const std::string& requestLetters) {
    for (const char letter : requestLetters) setFault(letter, Fault::Silent);
}

void SimulatedDevice::clearFaults() {
    std::lock_guard lock(m_impl->stateMutex);
    m_impl->faults.clear();
    m_impl->letterDelays.clear();
    m_impl->replyDelay = std::chrono::milliseconds{0};
    m_impl->trickle = std::chrono::milliseconds{0};
}

void SimulatedDevice::setReplyDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(m_impl->stateMutex);
    m_impl->replyDelay = delay;
}

void SimulatedDevice::setReplyDelayFor(char requestLetter, std::chrono::milliseconds delay) {
    std::lock_guard lock(m_impl->stateMutex);
    m_impl->letterDelays[requestLetter] = delay;
}

void SimulatedDevice::setMuted(bool muted) {
    std::lock_guard lock(m_impl->stateMutex);
    m_impl->muted = muted;
}

void SimulatedDevice::setTrickle(std::chrono::milliseconds perByte) {
    std::lock_guard lock(m_impl->stateMutex);
    m_impl->trickle = perByte;
}

bool SimulatedDevice::sendRaw(const std::string& bytes) {
    if (!m_impl->plugged) return false;
    m_impl->log("=>", bytes);
    return m_impl->writeAll(bytes, std::chrono::milliseconds{0});
}

bool SimulatedDevice::sendFrame(const std::string& text) {
    return sendRaw(text + std::string{static_cast<char>(END_1), static_cast<char>(END_2)});
}

void SimulatedDevice::unplug() {
    std::lock_guard plug(m_impl->plugMutex);
    if (m_impl->plugged) m_impl->pullOut();
}

void SimulatedDevice::replug() {
    std::lock_guard plug(m_impl->plugMutex);
    if (!m_impl->plugged) m_impl->plugIn();
}

bool SimulatedDevice::isPlugged() const { return m_impl->plugged; }

std::vector<ReceivedFrame> SimulatedDevice::received() const {
    std::lock_guard lock(m_impl->recordMutex);
    return m_impl->record;
}

void SimulatedDevice::clearReceived() {
    std::lock_guard lock(m_impl->recordMutex);
    m_impl->record.clear();
}

std::optional<ReceivedFrame> SimulatedDevice::waitForRequest(
    const std::function<bool(const ReceivedFrame&)>& matches,
    std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_impl->recordMutex);
    std::optional<ReceivedFrame> found;
    m_impl->recordChanged.wait_for(lock, timeout, [&] {
        const auto it = std::find_if(m_impl->record.begin(), m_impl->record.end(), matches);
        if (it == m_impl->record.end()) return false;
        found = *it;
        return true;
    });
    return found;
}

std::optional<ReceivedFrame> SimulatedDevice::waitForRequest(
    char letter, std::chrono::milliseconds timeout) const {
    return waitForRequest([letter](const ReceivedFrame& f) { return f.letter() == letter; },
                          timeout);
}

}  // namespace vornix::sim
