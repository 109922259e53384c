/*
 * Plays a recorded session back on a pty, one recorded opening at a time as the tool opens the
 * port. A thread polls a wake pipe, the watch and the master; requests go to the matcher, and the
 * answers become timed items in a queue that runDue() works off. A recorded hang-up is such an
 * item too: it ends the opening, closes the pty and queues the port's return. The queue and the
 * playing state belong to that thread, so the port and the pipe must exist before it starts, and
 * it is joined before the port closes.
 */
#include "sim/ReplayDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>

#include "link/Globals.h"
#include "link/SessionTranscript.h"
#include "sim/PtyPort.h"
#include "sim/StopSignal.h"
#include "support/UniqueFd.h"

namespace vornix::sim {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long a line feed waits for the carriage return that follows it (a trickling writer).
constexpr std::chrono::milliseconds kTerminatorWait{20};
// A request line longer than this without its line feed is dropped.
constexpr std::size_t kMaxLine = std::size_t{64} * 1024;

// Rounds up: with 0.4 ms left, rounding down would give 0 and the loop would spin until the item
// is due. A time already past becomes 0, and a wait cut at 60 000 ms just wakes early, since
// runDue() looks at the clock again.
int pollTimeout(std::optional<Clock::time_point> due) {
    if (!due) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

}  // namespace

std::string replayLinkName(const std::string& recordedPort) {
    std::string name = std::filesystem::path(recordedPort).filename().string();
    const bool printable = std::none_of(name.begin(), name.end(), [](char c) {
        // Where char is signed, a byte such as 0xC3 would be negative and pass for a control
        // character.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
    if (printable && name.find(PRODUCT_WORD) != std::string::npos) return name;
    return "cu." + std::string(PRODUCT_WORD) + "-replay";
}

struct ReplayDevice::Impl {
    Impl(ReplayScript s, ReplayOptions o)
        : script(std::move(s)),
          options(std::move(o)),
          port((options.dir / options.linkName).string()) {}

    const ReplayScript script;
    const ReplayOptions options;
    PtyPort port;
    StopSignal stop;
    UniqueFd wakeRead, wakeWrite;

    // --- the thread's own -------------------------------------------------------------------
    enum class ItemKind { Output, HangUp, Back };
    struct Item {
        ItemKind kind;
        std::string bytes;
    };
    // Due items by time, then in the order they were recorded.
    std::multimap<std::pair<Clock::time_point, std::uint64_t>, Item> due;
    // Second half of the queue's key: items due at the same instant run in the order they were
    // queued. In fast mode the outputs of one answer share their instant, so this number alone
    // keeps them in order.
    std::uint64_t order = 0;
    bool plugged = false;
    std::size_t next = 0;  // the recorded opening the next one plays
    std::optional<std::size_t> playing;
    std::optional<ReplayMatcher> matcher;
    bool hangUpScheduled = false;  // for the opening played
    std::string pending;

    // Last: stopped and joined first, while everything it uses still lives. Its stop ends the
    // pauses and wakes the poll.
    std::jthread thread;

    void say(const std::string& line) const {
        if (options.report) options.report(line);
    }
    Clock::duration delayOf(Micros delay) const {
        return options.fast ? Clock::duration::zero() : Clock::duration(delay);
    }
    void schedule(Clock::time_point at, ItemKind kind, std::string bytes = {}) {
        due.emplace(std::make_pair(at, order++), Item{kind, std::move(bytes)});
    }
    void scheduleAnchor(Clock::time_point at, const std::vector<ReplayOutput>& outputs,
                        ReplayAnchor anchor) {
        for (const ReplayOutput& output : outputs) {
            schedule(at + delayOf(output.delay), ItemKind::Output, output.bytes);
        }
        // The hang-up waits for every request recorded before it, whatever order they came
        // in (the scan's battery read and the command's request race), and is timed from the
        // last of them to come.
        const ReplayConnection& connection = script.connections[*playing];
        const auto& hangUp = connection.hangUp;
        if (!hangUp || hangUpScheduled || anchor > hangUp->after ||
            !matcher->answeredUpTo(hangUp->after)) {
            return;
        }
        // Anchors count requests from 1, and 0 is the opening itself. Say the hang-up waits for
        // two requests, recorded at 1.0 s and 3.0 s, and was itself recorded at 3.5 s: it follows
        // 0.5 s after request 2, or 2.5 s after request 1 if that one comes last.
        const Micros since = anchor == 0 ? Micros(0) : connection.requests[anchor - 1].at;
        hangUpScheduled = true;
        schedule(at + delayOf(std::max(Micros(0), hangUp->at - since)), ItemKind::HangUp);
    }
    // Back outlives the opening, as it is what opens the port again after a hang-up. The other
    // items belong to the opening that ended and would run into the next one.
    void dropPlayed() {
        for (auto it = due.begin(); it != due.end();) {
            it = it->second.kind == ItemKind::Back ? std::next(it) : due.erase(it);
        }
    }

    void run();
    void onToolEvents();
    void begin();
    void end(const char* why);
    void onInput();
    void onRequest(const std::string& bytes);
    void runDue();
};

void ReplayDevice::Impl::run() {
    while (!stop.requested()) {
        const std::optional<Clock::time_point> first =
            due.empty() ? std::nullopt : std::optional(due.begin()->first.first);
        // poll() skips a negative descriptor, so while the port is away the loop waits on the wake
        // pipe and the next due time.
        pollfd fds[3] = {{wakeRead.get(), POLLIN, 0},
                         {plugged ? port.watchFd() : -1, POLLIN, 0},
                         {plugged ? port.masterFd() : -1, POLLIN, 0}};
        if (::poll(fds, 3, pollTimeout(first)) < 0 && errno != EINTR) break;
        if (stop.requested()) break;
        if (fds[1].revents & POLLIN) onToolEvents();
        if (plugged && (fds[2].revents & POLLIN)) onInput();
        runDue();
    }
}

void ReplayDevice::Impl::onToolEvents() {
    for (const auto event : port.takeToolEvents()) {
        if (event == PtyPort::ToolEvent::Opened) {
            // A second open while one is playing changes nothing; a close followed by an open in
            // one batch ends this opening and begins the next.
            if (!playing) begin();
        } else if (playing) {
            end("the tool closed the port");
        }
    }
}

// The tool opened the port: the next recorded opening begins.
void ReplayDevice::Impl::begin() {
    if (script.connections.empty()) return;
    if (next >= script.connections.size()) {
        say("every recorded opening was played; starting again from the first");
        next = 0;
    }
    playing = next;
    matcher.emplace(script, next);
    hangUpScheduled = false;
    pending.clear();
    const ReplayConnection& connection = script.connections[next];
    say("opening " + std::to_string(next + 1) + " of " + std::to_string(script.connections.size()) +
        " (connection " + std::to_string(connection.number) +
        "): " + std::to_string(connection.requests.size()) +
        (connection.requests.size() == 1 ? " request recorded" : " requests recorded"));
    scheduleAnchor(Clock::now(), connection.atOpen, 0);
}

// The opening played ends; it counts as played once the tool asked anything in it.
void ReplayDevice::Impl::end(const char* why) {
    const ReplayConnection& connection = script.connections[*playing];
    const auto left = matcher->unanswered();
    if (!left.empty()) {
        std::string list;
        for (const std::size_t index : left) {
            if (!list.empty()) list += ", ";
            list += std::to_string(index + 1) + " \"" +
                    escapedBytes(connection.requests[index].bytes) + "\"";
        }
        say("connection " + std::to_string(connection.number) + " ended (" + why + ") with " +
            std::to_string(left.size()) +
            (left.size() == 1 ? " recorded request" : " recorded requests") +
            " not asked: " + list);
    }
    // An open and close without a request leaves next alone, so the same recording plays again.
    // One recorded without requests moves on regardless, or it would repeat for ever. The index
    // may reach the number of connections here; begin() wraps it to 0.
    if (matcher->anyAsked() || connection.requests.empty()) next = *playing + 1;
    playing.reset();
    matcher.reset();
    dropPlayed();
    if (plugged) port.discardUnread();
}

void ReplayDevice::Impl::onInput() {
    const PtyPort::Input input = port.readInto(pending);
    if (!input.got) return;
    // The carriage return may still be on its way.
    if (!pending.empty() && pending.back() == static_cast<char>(END_1) &&
        port.waitForInput(kTerminatorWait)) {
        port.readInto(pending);
    }
    if (!playing) begin();  // bytes before the open was seen
    for (const std::string& request : cutRequests(pending)) {
        if (!playing) break;  // a hang-up came with an earlier answer
        onRequest(request);
    }
    if (pending.size() > kMaxLine) pending.clear();
}

void ReplayDevice::Impl::onRequest(const std::string& bytes) {
    // A carriage return cut off from its line feed was answered with it already.
    if (bytes == std::string(1, static_cast<char>(END_2))) return;
    ReplayMatcher::Answer answer = matcher->match(bytes);
    for (const std::string& line : answer.reports) say(line);
    if (!answer.request) return;
    // One reading of the clock serves the whole answer and so keeps the recorded gaps: outputs
    // delayed by 10 ms and 30 ms come due 20 ms apart.
    const auto now = Clock::now();
    if (answer.anchor) {
        scheduleAnchor(now, answer.request->outputs, *answer.anchor);
    } else {
        for (const ReplayOutput& output : answer.request->outputs) {
            schedule(now + delayOf(output.delay), ItemKind::Output, output.bytes);
        }
    }
}

void ReplayDevice::Impl::runDue() {
    while (!due.empty() && due.begin()->first.first <= Clock::now() && !stop.requested()) {
        // Copied and taken out before it runs, because end() erases items from the queue and a
        // hang-up would be among them. The loop reads the front afresh each time for the same
        // reason.
        const Item item = due.begin()->second;
        due.erase(due.begin());
        switch (item.kind) {
            case ItemKind::Output:
                if (plugged) port.write(item.bytes, std::chrono::milliseconds{0}, stop);
                break;
            case ItemKind::HangUp: {
                // An opening is still playing here, since end() drops a pending hang-up with the
                // opening it belongs to. The reference stays valid after end() resets playing, as
                // it points into the constant script.
                const ReplayConnection& connection = script.connections[*playing];
                say("connection " + std::to_string(connection.number) +
                    ": hanging up, as recorded");
                // Comes before the close, while there is still a line to flush.
                end("hang-up");
                port.close();
                plugged = false;
                schedule(Clock::now() + delayOf(connection.awayAfterHangUp), ItemKind::Back);
                break;
            }
            case ItemKind::Back:
                if (const auto opened = port.open(); !opened) {
                    say("the port could not come back: " + opened.message());
                } else {
                    plugged = true;
                    say("the port is back");
                }
                break;
        }
    }
}

ReplayDevice::ReplayDevice(ReplayScript script, ReplayOptions options)
    : m_impl(std::make_unique<Impl>(std::move(script), std::move(options))) {
    Impl& d = *m_impl;
    // A constructor has no other way to say it could not make its device.
    if (const auto opened = d.port.open(); !opened)
        throw std::system_error(opened.error().code, std::generic_category(), opened.message());
    d.plugged = true;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    d.wakeRead.reset(fds[0]);
    d.wakeWrite.reset(fds[1]);
    d.thread = std::jthread([&d](const std::stop_token& token) {
        const std::stop_callback onStop(token, [&d] {
            // The flag is set before the byte is written, so run() finds it as soon as the pipe
            // wakes the poll. It also makes a write that waits on a full line give up.
            d.stop.request();
            const char byte = 1;
            [[maybe_unused]] const auto written = ::write(d.wakeWrite.get(), &byte, 1);
        });
        d.run();
    });
}

ReplayDevice::~ReplayDevice() {
    // The thread uses the port's descriptors without the lock, so it must have ended before
    // close() resets them.
    m_impl->thread.request_stop();
    m_impl->thread.join();
    m_impl->port.close();
}

std::string ReplayDevice::portPath() const { return m_impl->port.link(); }

std::string ReplayDevice::slavePath() const { return m_impl->port.slavePath(); }

}  // namespace vornix::sim
