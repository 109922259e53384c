#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "common/TestSupport.h"
#include "support/Logger.h"

namespace vornix {
namespace {

using test::LogCapture;

// Every test leaves the shared logger as the process found it: level 4, default output.
class LoggerTest : public ::testing::Test {
protected:
    void TearDown() override { Logger::getInstance().setLevel(LOG_LEVEL_DEBUG); }
    Logger& logger = Logger::getInstance();
};

// The message part of a line in the fixed layout, or a marker naming the malformed line.
std::string messageOf(const std::string& line) {
    const auto malformed = "<malformed: " + line.substr(0, 80) + ">";
    std::size_t at = std::string::npos;
    for (const char* prefix : {"ERROR: ", "WARNING: ", "INFO: ", "DEBUG: "}) {
        if (line.rfind(prefix, 0) == 0) at = std::char_traits<char>::length(prefix);
    }
    if (at == std::string::npos || line.size() < at + 23 || line.back() != '\n') return malformed;
    // "yyyy-MM-dd HH:mm:ss" then " : "
    const std::string_view stamp(line.data() + at, 19);
    for (std::size_t i = 0; i < stamp.size(); ++i) {
        const bool digit = stamp[i] >= '0' && stamp[i] <= '9';
        const char fixed = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '\0';
        if (fixed != '\0' ? stamp[i] != fixed : !digit) return malformed;
    }
    if (line.compare(at + 19, 3, " : ") != 0) return malformed;
    return line.substr(at + 22, line.size() - at - 23);
}

TEST_F(LoggerTest, SharedInstanceStartsAtDebugLevelAndIsTheSameOnEveryThread) {
    EXPECT_EQ(logger.getLevel(), LOG_LEVEL_DEBUG);
    Logger* fromOtherThread = nullptr;
    std::thread other([&] { fromOtherThread = &Logger::getInstance(); });
    other.join();
    EXPECT_EQ(fromOtherThread, &logger);
}

TEST_F(LoggerTest, LineLayoutIsPrefixTimestampSeparatorMessageLineFeed) {
    EXPECT_EQ(Logger::formatLine("DEBUG: ", "2016-03-01 09:05:07", " => : 420a0d"),
              "DEBUG: 2016-03-01 09:05:07 :  => : 420a0d\n");

    LogCapture capture(false);
    logger.logError("Device didn't open");
    logger.logDebug("SerialCommunication -> Device with file desc %d is open", 7);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("ERROR: ", 0), 0u);
    EXPECT_EQ(messageOf(lines[0]), "Device didn't open");
    EXPECT_EQ(lines[1].rfind("DEBUG: ", 0), 0u);
    EXPECT_EQ(messageOf(lines[1]), "SerialCommunication -> Device with file desc 7 is open");
}

TEST_F(LoggerTest, TimestampUsesTwoDigitTwentyFourHourClock) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(Logger::timestampOf(1451952060), "2016-01-05 00:01:00");  // one past midnight
    EXPECT_EQ(Logger::timestampOf(1456823107), "2016-03-01 09:05:07");
    EXPECT_EQ(Logger::timestampOf(1456866000), "2016-03-01 21:00:00");
    ::setenv("TZ", "CET-1", 1);  // the local zone is applied: one hour east of UTC
    ::tzset();
    EXPECT_EQ(Logger::timestampOf(1451952060), "2016-01-05 01:01:00");
    ::unsetenv("TZ");
    ::tzset();
}

TEST_F(LoggerTest, EachLevelLetsThroughExactlyTheOperationsAtOrBelowIt) {
    struct Case {
        std::int32_t level;
        std::vector<std::string> prefixes;
    };
    const std::vector<Case> cases = {
        {-5, {}},
        {0, {}},
        {1, {"ERROR"}},
        {2, {"ERROR", "WARNING"}},
        {3, {"ERROR", "WARNING", "INFO"}},
        {4, {"ERROR", "WARNING", "INFO", "DEBUG"}},
        {9, {"ERROR", "WARNING", "INFO", "DEBUG"}},
    };
    for (const auto& c : cases) {
        LogCapture capture(false);
        logger.setLevel(c.level);
        logger.logError("e");
        logger.logWarning("w");
        logger.logInfo("i");
        logger.logDebug("d");
        std::vector<std::string> prefixes;
        for (const auto& line : capture.lines()) prefixes.push_back(line.substr(0, line.find(':')));
        EXPECT_EQ(prefixes, c.prefixes) << "level " << c.level;
    }
}

TEST_F(LoggerTest, PercentSignsInValuesAndLoggedTextReachTheOutputUnchanged) {
    LogCapture capture(false);
    logger.logDebug(" => : %s", "41%d42%s%n");
    logger.log("100% %s done\n");
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(messageOf(lines[0]), " => : 41%d42%s%n");
    EXPECT_EQ(lines[1], "100% %s done\n");
}

TEST_F(LoggerTest, CloseLoggerChangesNothing) {
    LogCapture capture(false);
    for (int i = 0; i < 3; ++i) logger.closeLogger();
    EXPECT_EQ(logger.getLevel(), LOG_LEVEL_DEBUG);
    logger.logDebug("still here");
    EXPECT_EQ(capture.count("still here"), 1u);
}

// Lines well above the pipe's atomic-write size, from two threads at once, on the default
// output (standard error redirected into a pipe): every line must arrive whole.
TEST_F(LoggerTest, DefaultOutputWritesWholeLinesFromConcurrentThreads) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const int savedStderr = ::dup(STDERR_FILENO);
    ASSERT_GE(savedStderr, 0);
    ASSERT_GE(::dup2(fds[1], STDERR_FILENO), 0);
    ::close(fds[1]);

    std::string received;
    std::thread reader([&] {
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
            received.append(buffer, static_cast<std::size_t>(n));
    });

    constexpr int kLinesPerThread = 200;
    auto writer = [&](char fill) {
        const std::string body(6000, fill);
        for (int i = 0; i < kLinesPerThread; ++i)
            logger.logDebug("%c%s%c", fill, body.c_str(), fill);
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();

    ::dup2(savedStderr, STDERR_FILENO);  // closes the pipe's last write end: the reader ends
    ::close(savedStderr);
    reader.join();
    ::close(fds[0]);

    int counts[2] = {0, 0};
    std::size_t start = 0;
    while (start < received.size()) {
        const std::size_t end = received.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "truncated last line";
        const std::string line = received.substr(start, end + 1 - start);
        const std::string message = messageOf(line);
        ASSERT_EQ(message.size(), 6002u) << message.substr(0, 80);
        const char fill = message[0];
        ASSERT_TRUE(fill == 'a' || fill == 'b');
        ASSERT_EQ(message.find_first_not_of(fill), std::string::npos) << "lines interleaved";
        ++counts[fill - 'a'];
        start = end + 1;
    }
    EXPECT_EQ(counts[0], kLinesPerThread);
    EXPECT_EQ(counts[1], kLinesPerThread);
}

// Removing a capture while other threads log must wait for a line in progress rather than
// call a capture that is gone (this is what LogCapture's destructor relies on).
TEST_F(LoggerTest, ReplacingTheOutputWhileThreadsLogIsSafe) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t) {
        writers.emplace_back([&] {
            while (!stop.load()) logger.logInfo("busy");
        });
    }
    for (int round = 0; round < 50; ++round) {
        struct Sink {
            std::atomic<int> count{0};
            std::vector<std::string> lines;  // written only under the logger's output lock
        };
        auto sink = std::make_unique<Sink>();
        logger.setOutput([raw = sink.get()](const std::string& line) {
            raw->lines.push_back(line);
            raw->count.fetch_add(1);
        });
        EXPECT_TRUE(test::waitFor([&] { return sink->count.load() > 0; }));
        logger.setOutput([](const std::string&) {});
        sink.reset();  // a call still using the old sink would now touch freed memory
    }
    stop.store(true);
    for (auto& w : writers) w.join();
    logger.setOutput({});
}

}  // namespace
}  // namespace vornix

namespace vornix {
namespace {

using namespace std::chrono_literals;

// Lines a listener received, kept under its own lock (listeners run on the logging threads).
struct Heard {
    std::mutex mutex;  // guards lines
    std::vector<std::string> lines;
    Logger::Listener listener() {
        return [this](const std::string& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        };
    }
    std::vector<std::string> taken() {
        std::lock_guard lock(mutex);
        return lines;
    }
};

TEST_F(LoggerTest, ListenersGetEveryLineAsWrittenAndTheOutputStillDoes) {
    LogCapture capture(false);
    Heard first;
    Heard second;
    auto one = logger.addListener(first.listener());
    {
        auto two = logger.addListener(second.listener());
        logger.logError("Device didn't open");
        std::thread([&] { logger.logDebug(" <= : %s", "622c3235300a0d"); }).join();
    }
    logger.logInfo("only the first hears this");
    one.reset();
    logger.logInfo("nobody listens");
    EXPECT_FALSE(one.isActive());

    const auto written = capture.lines();
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(first.taken(), (std::vector<std::string>{written[0], written[1], written[2]}));
    EXPECT_EQ(second.taken(), (std::vector<std::string>{written[0], written[1]}));
    EXPECT_EQ(messageOf(written[1]), " <= : 622c3235300a0d");
}

// A listener runs without the logger's lock: it may log (that line goes to the output only, so
// it cannot recurse), swap the output or add a listener, and none of that deadlocks.
TEST_F(LoggerTest, AListenerMayLogAndRegisterWithoutDeadlockOrRecursion) {
    LogCapture capture(false);
    Heard later;
    Logger::ListenerRegistration added;
    int calls = 0;
    auto registration = logger.addListener([&](const std::string& line) {
        ++calls;
        logger.logWarning("listener saw %zu bytes", line.size());
        if (!added.isActive()) added = logger.addListener(later.listener());
    });
    logger.logInfo("hello");
    logger.logInfo("again");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(capture.count("listener saw"), 2u);
    ASSERT_EQ(later.taken().size(), 1u) << "the listener added in a call hears the next line";
    EXPECT_EQ(messageOf(later.taken()[0]), "again");
}

// Ending a registration waits for a call in progress on another thread; no call comes after.
TEST_F(LoggerTest, EndingARegistrationWaitsForTheCallInProgress) {
    LogCapture capture(false);
    std::mutex mutex;  // guards entered, release
    std::condition_variable changed;
    bool entered = false;
    bool release = false;
    std::atomic<int> calls{0};
    auto registration = logger.addListener([&](const std::string&) {
        calls.fetch_add(1);
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    });
    std::thread writer([&] { logger.logInfo("slow listener"); });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return entered; }));
    }
    std::atomic<bool> ended{false};
    std::thread ender([&] {
        registration.reset();
        ended.store(true);
    });
    std::this_thread::sleep_for(100ms);  // showing that something does NOT happen needs a while
    EXPECT_FALSE(ended.load()) << "reset returned while the listener was still running";
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    ender.join();
    writer.join();
    EXPECT_TRUE(ended.load());
    logger.logInfo("after the end");
    EXPECT_EQ(calls.load(), 1);
}

// Registrations coming and going while threads log (run under the thread sanitizer too).
TEST_F(LoggerTest, ListenersComeAndGoWhileThreadsLog) {
    LogCapture capture(false);
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t)
        writers.emplace_back([&] {
            while (!stop.load()) logger.logDebug("busy");
        });
    for (int round = 0; round < 50; ++round) {
        auto heard = std::make_unique<std::atomic<int>>(0);
        auto registration =
            logger.addListener([raw = heard.get()](const std::string&) { raw->fetch_add(1); });
        EXPECT_TRUE(test::waitFor([&] { return heard->load() > 0; }));
        registration.reset();
        heard.reset();  // a call after reset would now touch freed memory
    }
    stop.store(true);
    for (auto& w : writers) w.join();
}

}  // namespace
}  // namespace vornix
