// The stand-in's thread and record around its two rooms: the DeviceModel answers requests, the
// PtyPort carries bytes. The thread waits on the port (and on the motor test's next frame),
// cuts request lines, records them, and writes what the model answers.
#include "sim/SimulatedDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

#include "link/Globals.h"
#include "sim/DeviceModel.h"
#include "sim/PtyPort.h"
#include "sim/Replies.h"
#include "sim/StateFile.h"
#include "sim/StopSignal.h"
#include "support/ErrorText.h"
#include "support/Logger.h"
#include "support/UniqueFd.h"

namespace vornix::sim {

using Clock = std::chrono::steady_clock;

// Drops both terminator bytes wherever they stand, not just at the end. A lone line feed therefore
// gives an empty text, which dispatch() records but does not answer.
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

// An overdue motor frame gives a negative time, which must become 0 because poll() would wait
// forever on it. The cap of one minute costs no more than an extra turn of the loop.
int toPollTimeout(std::chrono::milliseconds ms) {
    return static_cast<int>(std::clamp<long long>(ms.count(), 0, 60'000));
}

// The constructor and replug() have no other way to say that the device could not be plugged
// in: the stand-in's user (a test, the program's main) ends there.
void throwIfFailed(const Result<void>& done) {
    if (!done) throw std::system_error(done.error().code, std::generic_category(), done.message());
}

std::string linkPath(const Options& options) {
    // Without a directory there is no link, and portPath() falls back to the slave's own path.
    if (options.dir.empty()) return {};
    return (options.dir / ("cu." + std::string(PRODUCT_WORD) + "-" + options.name)).string();
}

}  // namespace

struct SimulatedDevice::Impl {
    // `options` must stay declared before `port` and `model`: members are initialised in the order
    // of their declaration, and both of these read it.
    explicit Impl(Options o)
        : options(std::move(o)), port(linkPath(options)), model(options, Clock::now()) {}

    const Options options;
    PtyPort port;

    // --- the device ---------------------------------------------------------------------------
    mutable std::mutex modelMutex;  // guards model
    DeviceModel model;
    std::atomic<std::chrono::milliseconds::rep> trickleMs{0};  // pause after each byte written
    std::atomic<bool> verbose{false};

    // --- what the tool sent -------------------------------------------------------------------
    mutable std::mutex recordMutex;  // guards record
    mutable std::condition_variable recordChanged;
    std::vector<ReceivedFrame> record;

    // --- the thread ---------------------------------------------------------------------------
    std::mutex plugMutex;  // serialises unplug, replug and the destructor
    StopSignal stop;
    std::atomic<bool> plugged{false};
    std::atomic<bool> wantOwnSlave{false};
    UniqueFd wakeRead, wakeWrite;

    // --- device thread only -------------------------------------------------------------------
    std::string pending;  // bytes of a request line still waiting for its line feed
    bool hungUp = false;  // nobody holds the slave open

    // Last: stopped and joined first, while everything it uses still lives. Its stop ends the
    // pauses and wakes the poll.
    std::jthread thread;

    Result<void> plugIn();
    void pullOut();
    Result<void> startThread();
    void stopThread();
    void wake() const;
    void send(const std::string& frame);

    void run();
    void noteToolEvents();
    void checkHangup();
    bool readInput();
    void takeRequests();
    void dispatch(std::string bytes, Clock::time_point at);
    void answer(const std::string& text);
    void motorTick();
    void log(const char* direction, const std::string& bytes) const;
};

// ------------------------------------------------------------------------------------------------
// Plugging

Result<void> SimulatedDevice::Impl::plugIn() {
    if (auto opened = port.open(); !opened) return opened;
    pending.clear();
    hungUp = false;
    {
        std::lock_guard lock(modelMutex);
        model.replugged();
    }
    plugged = true;
    if (auto started = startThread(); !started) {
        pullOut();
        return started;
    }
    return ok();
}

void SimulatedDevice::Impl::pullOut() {
    // The thread must end before the port closes, as it reads the descriptors without a lock. The
    // stop request also releases a writer that holds the mutex close() needs.
    stopThread();
    port.close();
    plugged = false;
}

Result<void> SimulatedDevice::Impl::startThread() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return failWithErrno("pipe2");
    wakeRead.reset(fds[0]);
    wakeWrite.reset(fds[1]);
    stop.reset();
    thread = std::jthread([this](const std::stop_token& token) {
        const std::stop_callback onStop(token, [this] {
            stop.request();
            wake();
        });
        run();
    });
    return ok();
}

void SimulatedDevice::Impl::stopThread() {
    thread.request_stop();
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

void SimulatedDevice::Impl::send(const std::string& frame) {
    log("=>", frame);
    // The pace is read once per frame, so a change of trickle applies from the next frame. The
    // result is dropped: a write given up means a stop or a closed port, which the loop notices
    // itself.
    port.write(frame, std::chrono::milliseconds{trickleMs.load()}, stop);
}

// ------------------------------------------------------------------------------------------------
// The device thread

void SimulatedDevice::Impl::run() {
    while (!stop.requested()) {
        if (wantOwnSlave.exchange(false)) port.reopenOwnSlave();

        // -1 waits until a descriptor has something, which is right while no motor test runs and
        // the line is not hung up.
        int timeout = -1;
        std::optional<Clock::time_point> motorDue;
        {
            std::lock_guard lock(modelMutex);
            motorDue = model.motorDue();
        }
        if (motorDue) {
            // Rounded up so that poll() does not return early: with 0.4 ms left, rounding down
            // would give 0 and spin through the loop until the frame is due.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*motorDue - Clock::now());
            timeout = toPollTimeout(left);
        }
        if (hungUp)
            timeout = timeout < 0 ? toPollTimeout(kHangupRecheck)
                                  : std::min(timeout, toPollTimeout(kHangupRecheck));

        pollfd fds[3] = {
            {wakeRead.get(), POLLIN, 0}, {port.watchFd(), POLLIN, 0}, {port.masterFd(), POLLIN, 0}};
        // The master is last in the array, so that a hang-up can leave it out by count alone while
        // the wake pipe and the watch are still polled.
        const nfds_t count = hungUp ? 2 : 3;
        const int ready = ::poll(fds, count, timeout);
        if (ready < 0 && errno != EINTR) break;
        if (stop.requested()) break;
        if (fds[0].revents & POLLIN) {
            char drain[64];
            // Reads until the pipe is empty, which its non-blocking mode allows; a byte left in it
            // would make the next poll() return at once.
            while (::read(wakeRead.get(), drain, sizeof drain) > 0) {
            }
        }
        // Taken before the input, so the model hears of the tool's open before it gets the
        // requests sent after it.
        if (fds[1].revents & POLLIN) noteToolEvents();
        if (hungUp) {
            checkHangup();
        } else if (count == 3 && (fds[2].revents & POLLIN)) {
            if (readInput()) takeRequests();
        } else if (count == 3 && (fds[2].revents & (POLLHUP | POLLERR))) {
            hungUp = true;
        }
        // Runs on every turn whatever ended the wait, since steady requests could otherwise hold
        // back a frame that is due.
        motorTick();
    }
}

void SimulatedDevice::Impl::noteToolEvents() {
    const auto events = port.takeToolEvents();
    std::lock_guard lock(modelMutex);
    for (const auto event : events) {
        if (event == PtyPort::ToolEvent::Closed) {
            model.toolClosedPort();
        } else {
            model.toolOpenedPort();
        }
    }
}

// Nobody had the slave open; once someone opens it again, a device that left configuration
// mode enters it again (the tool reopened the port).
void SimulatedDevice::Impl::checkHangup() {
    if (!port.isLineOpen()) return;
    hungUp = false;
    bool reentered = false;
    {
        std::lock_guard lock(modelMutex);
        reentered = model.lineReturned();
    }
    if (reentered) port.reopenOwnSlave();
}

// Appends what the master has to `pending`; false when nothing came (hang-up noted).
bool SimulatedDevice::Impl::readInput() {
    const PtyPort::Input input = port.readInto(pending);
    if (input.hungUp) hungUp = true;
    // Only an unfinished line is dropped. A buffer with a line feed in it still holds a request
    // that takeRequests() can cut, however long it is.
    if (pending.size() > kMaxLine && pending.find(static_cast<char>(END_1)) == std::string::npos) {
        pending.clear();
    }
    // Reports the bytes and not the hang-up, so requests that arrived together with a hang-up are
    // still handled.
    return input.got;
}

// Cuts `pending` at each line feed; the carriage return after it belongs to the same frame.
void SimulatedDevice::Impl::takeRequests() {
    for (;;) {
        const auto lf = pending.find(static_cast<char>(END_1));
        if (lf == std::string::npos) return;
        // Taken before the wait below, so the recorded time does not include up to 20 ms spent on
        // the carriage return.
        const auto at = Clock::now();
        // The carriage return may still be on its way (a trickling writer).
        if (lf + 1 == pending.size() && port.waitForInput(kTerminatorWait)) readInput();
        std::size_t end = lf + 1;
        // A carriage return that comes too late opens the next frame instead; text() removes it
        // there, so that request still reads correctly.
        if (end < pending.size() && pending[end] == static_cast<char>(END_2)) ++end;
        std::string frame = pending.substr(0, end);
        pending.erase(0, end);
        dispatch(std::move(frame), at);
        // Requests not yet cut are abandoned on a stop; plugIn() clears them.
        if (stop.requested()) return;
    }
}

void SimulatedDevice::Impl::dispatch(std::string bytes, Clock::time_point at) {
    log("<=", bytes);
    ReceivedFrame frame{std::move(bytes), at};
    // Taken now because the frame is moved into the record below.
    const std::string text = frame.text();
    {
        std::lock_guard lock(recordMutex);
        // Recorded before it is answered, so waitForRequest() sees a request even if its reply is
        // delayed or never comes.
        record.push_back(std::move(frame));
    }
    recordChanged.notify_all();
    if (!text.empty()) answer(text);
}

// The model decides; the reply waits out its delay here, outside the model's lock.
void SimulatedDevice::Impl::answer(const std::string& text) {
    std::optional<DeviceModel::Request> request;
    {
        std::lock_guard lock(modelMutex);
        request = model.accept(text);
    }
    if (!request) return;
    if (request->delay.count() > 0 && !stop.pause(request->delay)) return;
    DeviceModel::Answer reply;
    {
        std::lock_guard lock(modelMutex);
        reply = model.answer(*request, Clock::now());
    }
    if (reply.saved && options.stateFile) {
        if (const auto saved = saveSettings(*options.stateFile, *reply.saved); !saved) {
            Logger::getInstance().logError("devsim %s: could not write %s", options.name.c_str(),
                                           options.stateFile->c_str());
        }
    }
    for (const auto& frame : reply.frames) {
        if (stop.requested()) return;
        send(frame);
    }
}

// The motor test's frame, when one is due.
void SimulatedDevice::Impl::motorTick() {
    std::optional<std::string> frame;
    {
        std::lock_guard lock(modelMutex);
        // Checked again under the lock that also takes the frame, because requests handled since
        // run() last looked may have changed the test.
        const auto due = model.motorDue();
        if (!due || Clock::now() < *due) return;
        // One frame per call. If the next is overdue as well, run() works out a timeout of 0 and
        // comes straight back, so requests get their turn in between.
        frame = model.motorFrame();
    }
    // Sent after the lock is released, so a slow or trickled write does not hold up other threads
    // that need the model.
    if (frame) send(*frame);
}

void SimulatedDevice::Impl::log(const char* direction, const std::string& bytes) const {
    if (!verbose) return;
    Logger::getInstance().logDebug("devsim %s %s %s", options.name.c_str(), direction,
                                   printable(bytes).c_str());
}

// ------------------------------------------------------------------------------------------------
// Public interface

SimulatedDevice::SimulatedDevice(Options options)
    : m_impl(std::make_unique<Impl>(std::move(options))) {
    Impl& d = *m_impl;
    if (d.options.stateFile) {
        // The program checks the file before it makes a device; one spoilt since keeps the
        // defaults and says so.
        if (const auto loaded = loadSettings(*d.options.stateFile); !loaded) {
            Logger::getInstance().logError("devsim %s: %s; starting with the default settings",
                                           d.options.name.c_str(), loaded.message().c_str());
        } else if (loaded.value()) {
            d.model.setSettings(*loaded.value());
        }
    }
    d.verbose = d.options.verbose;
    std::lock_guard plug(d.plugMutex);
    throwIfFailed(d.plugIn());
}

SimulatedDevice::~SimulatedDevice() {
    std::lock_guard plug(m_impl->plugMutex);
    m_impl->pullOut();
}

std::string SimulatedDevice::portPath() const {
    // The link's path is the same after each replug, whereas the slave may get another number; it
    // is returned even while unplugged.
    if (!m_impl->port.link().empty()) return m_impl->port.link();
    return slavePath();
}

std::string SimulatedDevice::slavePath() const { return m_impl->port.slavePath(); }

Settings SimulatedDevice::settings() const {
    std::lock_guard lock(m_impl->modelMutex);
    return m_impl->model.settings();
}

void SimulatedDevice::setSettings(const Settings& settings) {
    std::lock_guard lock(m_impl->modelMutex);
    m_impl->model.setSettings(settings);
}

void SimulatedDevice::setRevision(const std::string& revision) {
    std::lock_guard lock(m_impl->modelMutex);
    m_impl->model.setRevision(revision);
}

void SimulatedDevice::setSettingsOrder(const std::string& letters) {
    std::lock_guard lock(m_impl->modelMutex);
    m_impl->model.setSettingsOrder(letters);
}

void SimulatedDevice::setMotorPace(std::chrono::milliseconds samplePeriod, int samplesPerPass) {
    std::lock_guard lock(m_impl->modelMutex);
    m_impl->model.setMotorPace(samplePeriod, samplesPerPass);
}

void SimulatedDevice::setStreamRate(int framesPerSecond) {
    std::lock_guard lock(m_impl->modelMutex);
    m_impl->model.setStreamRate(framesPerSecond);
}

void SimulatedDevice::setBatteryRaw(std::optional<std::uint16_t> raw) {
    std::lock_guard lock(m_impl->modelMutex);
    m_impl->model.setBatteryRaw(raw);
}

void SimulatedDevice::setReed(std::optional<std::uint16_t> value) {
    std::lock_guard lock(m_impl->modelMutex);
    m_impl->model.setReed(value);
}

void SimulatedDevice::setIR(std::optional<std::uint16_t> value) {
    std::lock_guard lock(m_impl->modelMutex);
    m_impl->model.setIR(value);
}

void SimulatedDevice::setVerbose(bool verbose) { m_impl->verbose = verbose; }

bool SimulatedDevice::inConfiguration() const {
    std::lock_guard lock(m_impl->modelMutex);
    return m_impl->model.inConfiguration();
}

void SimulatedDevice::reenterConfiguration() {
    {
        std::lock_guard lock(m_impl->modelMutex);
        m_impl->model.reenterConfiguration();
    }
    // The flag is set before the wake-up so the thread finds it on its next turn. While unplugged
    // it stays set for the next thread.
    m_impl->wantOwnSlave = true;
    m_impl->wake();
}

int SimulatedDevice::saveCount() const {
    std::lock_guard lock(m_impl->modelMutex);
    return m_impl->model.saveCount();
}

void SimulatedDevice::setFault(char requestLetter, Fault fault) {
    std::lock_guard lock(m_impl->modelMutex);
    m_impl->model.setFault(requestLetter, fault);
}

void SimulatedDevice::setSilentFor(const std::string& requestLetters) {
    // Takes the lock once per letter, so a request may be handled when only some of the letters
    // are silent.
    for (const char letter : requestLetters) setFault(letter, Fault::Silent);
}

void SimulatedDevice::clearFaults() {
    {
        std::lock_guard lock(m_impl->modelMutex);
        m_impl->model.clearFaults();
    }
    // The trickle is kept outside the model, so it has to be reset separately.
    m_impl->trickleMs = 0;
}

void SimulatedDevice::setReplyDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(m_impl->modelMutex);
    m_impl->model.setReplyDelay(delay);
}

void SimulatedDevice::setReplyDelayFor(char requestLetter, std::chrono::milliseconds delay) {
    std::lock_guard lock(m_impl->modelMutex);
    m_impl->model.setReplyDelayFor(requestLetter, delay);
}

void SimulatedDevice::setMuted(bool muted) {
    std::lock_guard lock(m_impl->modelMutex);
    m_impl->model.setMuted(muted);
}

void SimulatedDevice::setTrickle(std::chrono::milliseconds perByte) {
    m_impl->trickleMs = perByte.count();
}

bool SimulatedDevice::sendRaw(const std::string& bytes) {
    // Just an early way out: write() itself gives up if the device is unplugged after this check.
    if (!m_impl->plugged) return false;
    m_impl->log("=>", bytes);
    // Runs on the caller's thread, past the model and the trickle, and waits for a frame in
    // progress to finish.
    return m_impl->port.write(bytes, std::chrono::milliseconds{0}, m_impl->stop);
}

bool SimulatedDevice::sendFrame(const std::string& text) {
    return sendRaw(text + std::string{static_cast<char>(END_1), static_cast<char>(END_2)});
}

void SimulatedDevice::unplug() {
    std::lock_guard plug(m_impl->plugMutex);
    // Tested under plugMutex, so of two calls at once only one pulls the device out.
    if (m_impl->plugged) m_impl->pullOut();
}

void SimulatedDevice::replug() {
    std::lock_guard plug(m_impl->plugMutex);
    if (!m_impl->plugged) throwIfFailed(m_impl->plugIn());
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
    // The search starts at the oldest frame, so an earlier match returns at once; call
    // clearReceived() first to wait for a new one. `matches` runs with recordMutex held and must
    // not call received() or clearReceived(), which would lock it again.
    m_impl->recordChanged.wait_for(lock, timeout, [&] {
        const auto it = std::find_if(m_impl->record.begin(), m_impl->record.end(), matches);
        if (it == m_impl->record.end()) return false;
        // Copied while locked, because later requests can move the frames in the vector. On a
        // timeout `found` stays empty.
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
