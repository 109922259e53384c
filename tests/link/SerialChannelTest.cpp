// The serial channel against a real pseudo-terminal: the test writes what the device would
// send on the master side and checks the frames the channel publishes, its start/stop rules
// and its logs.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <future>
#include <stdexcept>
#include <stop_token>

#include "common/ProcessUsage.h"
#include "common/PtyPair.h"
#include "common/TestSupport.h"
#include "link/Globals.h"
#include "link/SerialCommunication.h"
#include "link/serial.h"
#include "support/EventCenter.h"

namespace vornix {
namespace {

using namespace std::chrono_literals;
using test::processCpu;
using test::waitFor;

std::string text(const FrameBuffer& frame) {
    return frame ? std::string(frame->begin(), frame->end()) : "<none>";
}

class SerialChannel : public ::testing::Test {
protected:
    struct Seen {
        std::string bytes;
        const void* sender;
        std::string key;
        FrameBuffer frame;
    };

    void SetUp() override {
        auto record = [this](std::vector<Seen>& into) {
            return [this, &into](const Event& event) {
                std::lock_guard lock(m_mutex);
                into.push_back({text(event.payload.frameValue("data")), event.sender,
                                event.payload.key, event.payload.frameValue("data")});
            };
        };
        auto& center = EventCenter::defaultCenter();
        m_observations.push_back(center.addObserver(this, ComOnIncomingFrame, record(m_incoming)));
        m_observations.push_back(center.addObserver(this, ComOnOutcomingFrame, record(m_outgoing)));
        channel->setPortName(pty.path());
    }

    void TearDown() override {
        channel->stop();
        m_observations.clear();
    }

    std::vector<std::string> incoming() const {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> frames;
        for (const auto& seen : m_incoming) frames.push_back(seen.bytes);
        return frames;
    }
    std::vector<Seen> outgoing() const {
        std::lock_guard lock(m_mutex);
        return m_outgoing;
    }
    Seen firstIncoming() const {
        std::lock_guard lock(m_mutex);
        return m_incoming.at(0);
    }
    void clearIncoming() {
        std::lock_guard lock(m_mutex);
        m_incoming.clear();
    }
    bool waitForIncoming(std::size_t count, std::chrono::milliseconds timeout = 10s) {
        return waitFor([&] { return incoming().size() >= count; }, timeout);
    }

    test::PtyPair pty;
    test::DiagnosticCapture driverDiagnostics;  // the pty's refused modem-line requests
    test::LogCapture log;
    std::shared_ptr<SerialCommunication> channel = SerialCommunication::create();

private:
    mutable std::mutex m_mutex;  // guards m_incoming and m_outgoing (filled on the posting threads)
    std::vector<Seen> m_incoming;
    std::vector<Seen> m_outgoing;
    std::vector<ObserverToken> m_observations;
};

// Every case is followed by the line "#end" LF, so that "nothing published" is seen as soon as
// the channel has read past the case's bytes.
TEST_F(SerialChannel, CutsTheStreamIntoFramesAtTheLineFeed) {
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> frames;
    } cases[] = {
        {"two replies in one burst", "b,12\n\rv,1332\n\r", {"b,12\n\r", "v,1332\n\r"}},
        {"two bytes are dropped", "ok\n", {}},
        {"three with a leading CR", "\rok\n", {"ok\n\r"}},
        {"only one CR is removed", "\r\rx\n", {"\rx\n\r"}},
        {"a CR inside stays", "a\rbc\n", {"a\rbc\n\r"}},
        {"empty lines are dropped", "\n\n\r\n", {}},
        {"infra-red reply", "IR: 12\n\r", {"IR: 12\n\r"}},
    };
    ASSERT_TRUE(channel->start());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearIncoming();
        pty.write(c.bytes + "#end\n");
        std::vector<std::string> expected = c.frames;
        expected.push_back("#end\n\r");
        ASSERT_TRUE(waitForIncoming(expected.size()));
        ASSERT_TRUE(waitFor([&] { return pty.waitingBytes() == 0; }));
        EXPECT_EQ(incoming(), expected);
    }
}

TEST_F(SerialChannel, IncomingFrameNamesTheChannelAndTheDataKey) {
    ASSERT_TRUE(channel->start());
    pty.write("v,1332\n\r");
    ASSERT_TRUE(waitForIncoming(1));
    const Seen seen = firstIncoming();
    EXPECT_EQ(seen.sender, channel.get());
    EXPECT_EQ(seen.key, "data");
}

// An exchange waits while the read thread posts its replies in the order they came, and ends as
// soon as they are in, long before its deadline; the one read thread posts every line, the
// exchange's and those after it alike.
TEST_F(SerialChannel, AnExchangeEndsAsSoonAsTheReadThreadHasPostedItsReplies) {
    ASSERT_TRUE(channel->start());
    std::mutex mutex;  // guards postedOn
    std::vector<std::thread::id> postedOn;
    int observer = 0;
    auto token =
        EventCenter::defaultCenter().addObserver(&observer, ComOnIncomingFrame, [&](const Event&) {
            std::lock_guard lock(mutex);
            postedOn.push_back(std::this_thread::get_id());
        });
    auto device = std::async(std::launch::async, [&] {
        if (pty.readFromTool(3, 10s) != "V\n\r") return false;
        pty.write("x,1\n\rv,1332\n\r");
        return true;
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(channel->sendAndCollect(makeFrameBuffer("V\n\r"), started + 60s, {},
                                        [&] { return incoming().size() >= 2; }));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_TRUE(device.get());
    EXPECT_EQ(incoming(), (std::vector<std::string>{"x,1\n\r", "v,1332\n\r"}));

    pty.write("b,1\n\r");
    ASSERT_TRUE(waitForIncoming(3));
    token.reset();
    std::lock_guard lock(mutex);
    ASSERT_EQ(postedOn.size(), 3u);
    EXPECT_NE(postedOn[0], std::this_thread::get_id());
    EXPECT_EQ(postedOn[1], postedOn[0]);
    EXPECT_EQ(postedOn[2], postedOn[0]);
}

// An exchange's wait ends without its replies when its deadline passes or it is cancelled; one
// asked for on the read thread itself (by an observer of a frame) is refused at once, since that
// thread could never hand itself a line.
TEST_F(SerialChannel, AnExchangeEndsWithoutRepliesAtItsDeadlineItsCancelOrOnTheReadThread) {
    ASSERT_TRUE(channel->start());
    const auto never = [] { return false; };
    {
        SCOPED_TRACE("deadline");
        const auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(channel->sendAndCollect(makeFrameBuffer("V\n\r"), started + 200ms, {}, never));
        const auto waited = std::chrono::steady_clock::now() - started;
        EXPECT_GE(waited, 200ms);
        EXPECT_LT(waited, 10s);
    }
    {
        SCOPED_TRACE("cancel");
        std::stop_source cancel;
        auto exchange = std::async(std::launch::async, [&] {
            return channel->sendAndCollect(makeFrameBuffer("V\n\r"),
                                           std::chrono::steady_clock::now() + 60s,
                                           cancel.get_token(), never);
        });
        EXPECT_EQ(exchange.wait_for(200ms), std::future_status::timeout);
        cancel.request_stop();
        ASSERT_EQ(exchange.wait_for(10s), std::future_status::ready);
        EXPECT_TRUE(exchange.get());
    }
    {
        SCOPED_TRACE("on the read thread");
        std::promise<bool> sent;
        int observer = 0;
        auto token = EventCenter::defaultCenter().addObserver(
            &observer, ComOnIncomingFrame, [&](const Event&) {
                sent.set_value(channel->sendAndCollect(makeFrameBuffer("V\n\r"),
                                                       std::chrono::steady_clock::now() + 60s, {},
                                                       [] { return false; }));
            });
        auto result = sent.get_future();
        pty.write("b,1\n\r");
        ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
        EXPECT_FALSE(result.get());
        token.reset();
        EXPECT_EQ(log.count("An exchange cannot wait on the read thread"), 1u);
    }
}

// A handler of a reply that stops the channel, on the exchanging thread, ends the exchange
// and the channel at once: the read thread never waits for the exchange's turn.
TEST_F(SerialChannel, AStopFromInsideAnExchangeEndsIt) {
    ASSERT_TRUE(channel->start());
    int observer = 0;
    auto token = EventCenter::defaultCenter().addObserver(
        &observer, ComOnIncomingFrame, [this](const Event&) { channel->stop(); });
    auto device = std::async(std::launch::async, [&] {
        if (pty.readFromTool(3, 10s) != "V\n\r") return;
        pty.write("v,1332\n\r");
    });
    auto exchange = std::async(std::launch::async, [this] {
        return channel->sendAndCollect(makeFrameBuffer("V\n\r"),
                                       std::chrono::steady_clock::now() + 30s, {},
                                       [] { return false; });
    });
    ASSERT_EQ(exchange.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(exchange.get());
    device.get();
    EXPECT_FALSE(channel->isRunning());
}

// The cable pulled while an exchange waits for its replies, with nothing left to read: the
// exchange ends at once, not at its time-out, and without polling the dead port meanwhile.
TEST_F(SerialChannel, AHangUpDuringAnExchangeEndsItAtOnce) {
    ASSERT_TRUE(channel->start());
    auto device = std::async(std::launch::async, [&] {
        const bool asked = pty.readFromTool(3, 10s) == "V\n\r";
        pty.closeMaster();
        return asked;
    });
    auto exchange = std::async(std::launch::async, [this] {
        const auto cpuBefore = test::threadCpu();
        // A time-out far beyond the test's bound: only the hang-up can end the wait in time.
        const bool sent = channel->sendAndCollect(makeFrameBuffer("V\n\r"),
                                                  std::chrono::steady_clock::now() + 60s, {},
                                                  [] { return false; });
        return std::make_pair(sent, test::threadCpu() - cpuBefore);
    });
    EXPECT_TRUE(device.get());
    ASSERT_EQ(exchange.wait_for(10s), std::future_status::ready) << "the exchange waited on";
    const auto [sent, cpu] = exchange.get();
    EXPECT_TRUE(sent);
    EXPECT_LT(cpu, 500ms) << "the exchange spun on the dead port";
    EXPECT_TRUE(incoming().empty());
}

// A hang-up is posted once, naming the channel, as soon as it happens: with the channel idle
// as while an exchange waits; the port stays quiet after it until the stop.
TEST_F(SerialChannel, AHangUpIsPostedOnceAtOnceIdleOrExchanging) {
    for (const bool exchanging : {false, true}) {
        SCOPED_TRACE(exchanging ? "exchanging" : "idle");
        test::PtyPair line;
        auto cable = SerialCommunication::create();
        cable->setPortName(line.path());
        std::mutex mutex;  // guards senders
        std::vector<const void*> senders;
        int observer = 0;
        auto token = EventCenter::defaultCenter().addObserver(&observer, ComOnHangUp,
                                                              [&](const Event& event) {
                                                                  std::lock_guard lock(mutex);
                                                                  senders.push_back(event.sender);
                                                              });
        ASSERT_TRUE(cable->start());
        std::future<bool> exchange;
        if (exchanging) {
            exchange = std::async(std::launch::async, [&] {
                return cable->sendAndCollect(makeFrameBuffer("V\n\r"),
                                             std::chrono::steady_clock::now() + 60s, {},
                                             [] { return false; });
            });
            ASSERT_EQ(line.readFromTool(3, 10s), "V\n\r");
        }
        line.closeMaster();
        ASSERT_TRUE(waitFor([&] {
            std::lock_guard lock(mutex);
            return !senders.empty();
        }));
        EXPECT_TRUE(cable->isPortBroken());
        if (exchanging) {
            EXPECT_EQ(exchange.wait_for(10s), std::future_status::ready);
        }
        std::this_thread::sleep_for(200ms);  // time for a second post, which must not come
        cable->stop();
        token.reset();
        std::lock_guard lock(mutex);
        EXPECT_EQ(senders, std::vector<const void*>{cable.get()});
    }
}

TEST(SerialChannelStop, PublishesAPartialLineOfMoreThanTwoBytes) {
    const struct {
        const char* bytes;
        std::vector<std::string> frames;
    } cases[] = {
        {"abc", {"abc\n\r"}}, {"ab", {}}, {"\rab", {"ab\n\r"}},  // counted before the CR is removed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        test::PtyPair pty;
        test::DiagnosticCapture quiet;
        std::mutex mutex;  // guards frames
        std::vector<std::string> frames;
        int observer = 0;
        auto observerToken = EventCenter::defaultCenter().addObserver(
            &observer, ComOnIncomingFrame, [&](const Event& e) {
                std::lock_guard lock(mutex);
                frames.push_back(text(e.payload.frameValue("data")));
            });
        auto channel = SerialCommunication::create();
        channel->setPortName(pty.path());
        ASSERT_TRUE(channel->start());
        // One small write reaches the reader whole: once its first line is out, the partial
        // one after it has been taken too.
        const std::string first = "ok,1\n\r";  // as published; written without its CR
        pty.write("ok,1\n" + std::string(c.bytes));
        ASSERT_TRUE(waitFor([&] {
            std::lock_guard lock(mutex);
            return !frames.empty();
        }));
        {
            std::lock_guard lock(mutex);
            EXPECT_EQ(frames, std::vector<std::string>{first});  // not while the port is open
        }
        channel->stop();
        observerToken.reset();
        std::lock_guard lock(mutex);
        std::vector<std::string> expected{first};
        expected.insert(expected.end(), c.frames.begin(), c.frames.end());
        EXPECT_EQ(frames, expected);
    }
}

// stop() returns only once the read thread has ended: here the thread is held inside an
// observer of a frame, and stop() must wait for it to come back and leave; afterwards nothing
// of the channel is touched by it. A stop called by the observer itself ends the channel too.
TEST(SerialChannelStop, ReturnsOnlyAfterTheReadThreadHasEnded) {
    for (const bool fromObserver : {false, true}) {
        SCOPED_TRACE(fromObserver ? "stop from the observer" : "stop from another thread");
        test::PtyPair pty;
        test::DiagnosticCapture quiet;
        auto channel = SerialCommunication::create();
        channel->setPortName(pty.path());

        std::mutex mutex;  // guards the four below
        std::condition_variable changed;
        bool entered = false, release = false, left = false;
        int calls = 0;
        int observer = 0;
        auto observerToken = EventCenter::defaultCenter().addObserver(
            &observer, ComOnIncomingFrame, [&](const Event&) {
                std::unique_lock lock(mutex);
                ++calls;
                entered = true;
                changed.notify_all();
                if (fromObserver) {
                    lock.unlock();
                    channel->stop();
                    lock.lock();
                } else {
                    changed.wait(lock, [&] { return release; });
                }
                left = true;
            });
        ASSERT_TRUE(channel->start());
        pty.write("b,1\n\r");
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return entered; }));
        }
        if (!fromObserver) {
            auto stopping = std::async(std::launch::async, [&] { channel->stop(); });
            EXPECT_EQ(stopping.wait_for(300ms), std::future_status::timeout)
                << "stop returned while the read thread was still in the observer";
            {
                std::lock_guard lock(mutex);
                release = true;
            }
            changed.notify_all();
            ASSERT_EQ(stopping.wait_for(10s), std::future_status::ready);
            std::lock_guard lock(mutex);
            EXPECT_TRUE(left);
        }
        ASSERT_TRUE(waitFor([&] { return !channel->isRunning(); }));
        std::weak_ptr<SerialCommunication> watch = channel;
        channel.reset();
        EXPECT_TRUE(waitFor([&] { return watch.expired(); })) << "the read thread did not end";
        pty.write("v,2\n\r");  // nobody reads it any more
        observerToken.reset();
        std::lock_guard lock(mutex);
        EXPECT_EQ(calls, 1);
    }
}

TEST_F(SerialChannel, SendFrameWritesThePortAndPostsTheFrameSent) {
    ASSERT_TRUE(channel->start());
    const FrameBuffer request = makeFrameBuffer("S150\n\r");
    EXPECT_TRUE(channel->insertByteFrameToSend(request));
    EXPECT_EQ(pty.readFromTool(6, 5s), "S150\n\r");
    ASSERT_EQ(outgoing().size(), 1u);
    EXPECT_EQ(outgoing()[0].frame, request);  // the same buffer, not a copy
    EXPECT_EQ(outgoing()[0].sender, channel.get());
    EXPECT_EQ(outgoing()[0].key, "data");
}

// A frame that did not leave whole is not reported as sent: one error line naming the port and
// errno, no outgoing event, false for the caller.
TEST_F(SerialChannel, AFailedOrShortWriteIsOneErrorLineAndNothingPosted) {
    const struct {
        const char* name;
        bool start;
        bool pullCable;
        std::size_t frameBytes;
        int error;
    } cases[] = {
        {"not started", false, false, 3, EBADF},
        {"cable pulled", true, true, 3, EIO},
        // The peer reads nothing: the line takes part of a large frame, then refuses the rest.
        {"output buffer full", true, false, 1 << 20, EAGAIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::PtyPair line;
        auto sender = SerialCommunication::create();
        sender->setPortName(line.path());
        if (c.start) {
            ASSERT_TRUE(sender->start());
        }
        if (c.pullCable) line.closeMaster();
        log.clear();
        const std::size_t before = outgoing().size();
        EXPECT_FALSE(
            sender->sendFrame(makeFrameBuffer(std::string(c.frameBytes - 2, 'V') + "\n\r")));
        EXPECT_EQ(outgoing().size(), before);
        const std::string expected = "SerialCommunication sendFrame : Write to " + line.path() +
                                     " failed - " + std::strerror(c.error) + "(" +
                                     std::to_string(c.error) + ")\n";
        ASSERT_EQ(log.count("SerialCommunication sendFrame"), 1u);
        for (const auto& entry : log.lines()) {
            if (entry.find("sendFrame") == std::string::npos) continue;
            EXPECT_EQ(entry.rfind("ERROR: ", 0), 0u) << entry;
            EXPECT_EQ(entry.substr(entry.size() - expected.size()), expected);
        }
        sender->stop();
    }
}

TEST_F(SerialChannel, StringFrameSendsTheLowByteOfEachCharacter) {
    ASSERT_TRUE(channel->start());
    channel->insertStringFrameToSend("B\xC3\xA9\n\r");  // "é" is U+00E9
    EXPECT_EQ(pty.readFromTool(4, 5s), "B\xE9\n\r");
    EXPECT_TRUE(log.contains("Inserting data to send buffer : B\\xe9\n\r\n"));
    EXPECT_EQ(outgoing().size(), 1u);
}

TEST_F(SerialChannel, StartIsRefusedWithoutAPathOrAPort) {
    channel->setPortName("");
    EXPECT_FALSE(channel->start());
    EXPECT_FALSE(channel->isRunning());
    EXPECT_TRUE(log.lines().empty());

    test::TempDir dir;
    channel->setPortName((dir.path() / "cu.Vornix-gone").string());
    const Result<void> refused = channel->start();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ENOENT);
    EXPECT_FALSE(channel->isRunning());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("ERROR: ", 0), 0u) << log.lines()[0];
    EXPECT_TRUE(log.contains(" : Device didn't open\n"));

    log.clear();
    channel->stop();  // returns at once, says nothing
    EXPECT_TRUE(log.lines().empty());

    // A failed start leaves the channel unused: it may still be started on a real port.
    channel->setPortName(pty.path());
    EXPECT_TRUE(channel->start());
}

TEST_F(SerialChannel, OneStartAndOneStopPerChannel) {
    ASSERT_TRUE(channel->start());
    EXPECT_TRUE(channel->isRunning());
    const std::string opened = log.lines().at(0);
    EXPECT_NE(opened.find(" : SerialCommunication -> Device with file desc "), std::string::npos);
    EXPECT_NE(opened.find(" is open\n"), std::string::npos);

    EXPECT_FALSE(channel->start());  // changes nothing: the port still delivers
    pty.write("b,7\n\r");
    ASSERT_TRUE(waitForIncoming(1));

    channel->stop();
    EXPECT_FALSE(channel->isRunning());
    EXPECT_EQ(log.count("Serial communication -> Device with file desc "), 1u);
    EXPECT_TRUE(log.contains(" is closed\n"));
    log.clear();
    channel->stop();
    EXPECT_TRUE(log.lines().empty());
    // A stopped channel is not started again: its read thread has ended for good.
    EXPECT_FALSE(channel->start());
    // The port is closed: its lock is free for the next open.
    EXPECT_TRUE(SerialPort::open(pty.path()));

    // The read thread has let go of the channel: the owner's reference is the last one.
    std::weak_ptr<SerialCommunication> watch = channel;
    channel.reset();
    EXPECT_TRUE(waitFor([&] { return watch.expired(); }));
    channel = SerialCommunication::create();  // for TearDown
}

TEST_F(SerialChannel, UnpluggedDeviceKeepsTheThreadSteppingQuietlyUntilStop) {
    ASSERT_TRUE(channel->start());
    pty.write("b,1\n\r");
    ASSERT_TRUE(waitForIncoming(1));
    clearIncoming();

    pty.closeMaster();
    ASSERT_TRUE(waitFor([&] { return !is_device_open(pty.path().c_str()); }));
    const auto cpuStart = processCpu();
    const auto wallStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(500ms);  // the span whose CPU time is measured
    const auto cpu = processCpu() - cpuStart;
    const auto wall = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - wallStart);
    EXPECT_LT(cpu.count(), wall.count() / 4) << "the read thread spins";
    EXPECT_TRUE(incoming().empty());
    EXPECT_TRUE(channel->isRunning());

    channel->stop();
    EXPECT_FALSE(channel->isRunning());
    EXPECT_TRUE(log.contains(" is closed\n"));
    EXPECT_TRUE(incoming().empty());
}

TEST_F(SerialChannel, AnExceptionInAnObserverIsLoggedAndReadingGoesOn) {
    int thrower = 0;
    auto throwerToken =
        EventCenter::defaultCenter().addObserver(&thrower, ComOnIncomingFrame, [](const Event& e) {
            if (text(e.payload.frameValue("data")) == "boom\n\r")
                throw std::runtime_error("observer failed");
        });
    ASSERT_TRUE(channel->start());
    pty.write("boom\n\rv,12\n\r");
    ASSERT_TRUE(waitForIncoming(2));
    throwerToken.reset();
    EXPECT_EQ(incoming(), (std::vector<std::string>{"boom\n\r", "v,12\n\r"}));
    ASSERT_TRUE(waitFor([&] { return log.contains("SerialCommunication deviceFrameCheck : "); }));
    bool found = false;
    for (const auto& line : log.lines()) {
        if (line.find("SerialCommunication deviceFrameCheck : ") == std::string::npos) continue;
        found = true;
        EXPECT_EQ(line.rfind("DEBUG: ", 0), 0u);
        EXPECT_NE(line.find("observer failed"), std::string::npos);
    }
    EXPECT_TRUE(found);
}

// The cap is exactly 64 KiB: a line of 65,536 bytes is a frame, one byte more is dropped.
TEST_F(SerialChannel, OverlongLinesAreDroppedWithOneErrorEachAndReadingResynchronises) {
    constexpr std::size_t max = SerialCommunication::MAX_FRAME_BYTES;
    static_assert(max == 65536);
    ASSERT_TRUE(channel->start());
    pty.write(std::string(2 * max + 100, 'x') + "\n");  // far over the cap
    pty.write(std::string(max, 'y') + "\n");            // the longest line that is kept
    pty.write(std::string(max + 1, 'z') + "\n");        // one byte too many
    pty.write("b,1\n\r");
    ASSERT_TRUE(waitForIncoming(2, 60s));
    ASSERT_TRUE(waitFor([&] { return pty.waitingBytes() <= 1; }));

    const auto frames = incoming();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], std::string(max, 'y') + "\n\r");
    EXPECT_EQ(frames[1], "b,1\n\r");
    EXPECT_EQ(log.count("SerialCommunication deviceFrameCheck : Frame too long, dropped"), 2u);
}

TEST(SerialChannelPorts, ListIsTheDriversList) {
    EXPECT_EQ(SerialCommunication::getSerialPortPaths(), get_port_paths());
}

}  // namespace
}  // namespace vornix
