// The serial driver against real pseudo-terminals: line settings, exclusivity, reads up to a
// terminator, the printable form of bytes, modem lines and the port list.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <optional>

#include "common/ProcessUsage.h"
#include "common/PtyPair.h"
#include "common/TestSupport.h"
#include "link/serial.h"
#include "support/WakeEvent.h"

namespace vornix {
namespace {

using namespace std::chrono_literals;
using test::DiagnosticCapture;
using test::PtyPair;

std::string text(const FrameBuffer& frame) { return {frame->begin(), frame->end()}; }

std::string openMessage(const char* format, const std::string& path, int error) {
    std::string expected(path.size() + 256, '\0');
    const int length = std::snprintf(expected.data(), expected.size(), format, path.c_str(),
                                     std::strerror(error), error);
    expected.resize(static_cast<std::size_t>(length));
    return expected;
}

// Every field of two line settings, speeds included.
void expectSameLine(const struct termios& actual, const struct termios& expected) {
    EXPECT_EQ(actual.c_iflag, expected.c_iflag);
    EXPECT_EQ(actual.c_oflag, expected.c_oflag);
    EXPECT_EQ(actual.c_cflag, expected.c_cflag);
    EXPECT_EQ(actual.c_lflag, expected.c_lflag);
    for (std::size_t i = 0; i < NCCS; ++i)
        EXPECT_EQ(actual.c_cc[i], expected.c_cc[i]) << "c_cc " << i;
    EXPECT_EQ(::cfgetispeed(&actual), ::cfgetispeed(&expected));
    EXPECT_EQ(::cfgetospeed(&actual), ::cfgetospeed(&expected));
}

// Puts a line into settings far from the device's: 9600 baud, seven bits, even parity, two
// stop bits, hardware and software flow control, canonical mode with echo, output processing.
struct termios foreignLine(int fd, speed_t speed = B9600) {
    struct termios line {};
    ::tcgetattr(fd, &line);
    line.c_cflag =
        (line.c_cflag & ~static_cast<tcflag_t>(CSIZE | CLOCAL)) | CS7 | PARENB | CSTOPB | CRTSCTS;
    line.c_iflag |= IXON | IXOFF | IXANY | ICRNL | ISTRIP;
    line.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    line.c_oflag |= OPOST;
    line.c_cc[VMIN] = 4;
    line.c_cc[VTIME] = 7;
    ::cfsetspeed(&line, speed);
    ::tcsetattr(fd, TCSANOW, &line);
    struct termios stored {};
    ::tcgetattr(fd, &stored);
    return stored;
}

// Closes a port opened by the driver when a test ends early.
struct OpenPort {
    std::int32_t fd;
    explicit OpenPort(const std::string& path) : fd(open_serial_port(path.c_str())) {}
    ~OpenPort() {
        if (fd >= 0) close_serial_port(fd);
    }
    void close() {
        close_serial_port(fd);
        fd = -1;
    }
};

TEST(SerialDriver, OpenPreparesTheLineFieldByFieldAndCloseRestoresItExactly) {
    PtyPair pty;
    DiagnosticCapture diagnostics;
    const struct termios before = foreignLine(pty.slave());
    ASSERT_EQ(::cfgetospeed(&before), static_cast<speed_t>(B9600));
    ASSERT_NE(before.c_cflag & CSTOPB, 0u);

    OpenPort port(pty.path());
    ASSERT_GE(port.fd, 0);
    EXPECT_TRUE(is_port_running(port.fd));
    EXPECT_NE(::fcntl(port.fd, F_GETFL) & O_NONBLOCK, 0);

    struct termios now {};
    ASSERT_EQ(::tcgetattr(port.fd, &now), 0);
    const struct {
        const char* field;
        unsigned long actual;
        unsigned long expected;
    } fields[] = {
        {"input speed", ::cfgetispeed(&now), B115200},
        {"output speed", ::cfgetospeed(&now), B115200},
        {"eight bits", now.c_cflag & CSIZE, CS8},
        {"no parity", now.c_cflag & PARENB, 0},
        {"one stop bit", now.c_cflag & CSTOPB, 0},
        {"no hardware flow control", now.c_cflag & CRTSCTS, 0},
        {"receiver on, no carrier line", now.c_cflag & (CREAD | CLOCAL), CREAD | CLOCAL},
        {"no software flow control", now.c_iflag & (IXON | IXOFF | IXANY), 0},
        {"input untouched", now.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK), 0},
        {"raw: no canonical mode, echo or signals", now.c_lflag & (ICANON | ECHO | ISIG | IEXTEN),
         0},
        {"no output processing", now.c_oflag & OPOST, 0},
        {"read minimum", now.c_cc[VMIN], 0},
        {"read time-out", now.c_cc[VTIME], 1},
    };
    for (const auto& f : fields) EXPECT_EQ(f.actual, f.expected) << f.field;

    // A pseudo-terminal refuses every modem-line request; each is reported and the open goes on.
    const std::string expected =
        openMessage("Error asserting DTR %s - %s(%d).\n", pty.path(), ENOTTY) +
        openMessage("Error clearing DTR %s - %s(%d).\n", pty.path(), ENOTTY) +
        openMessage("Error setting handshake lines %s - %s(%d).\n", pty.path(), ENOTTY) +
        openMessage("Error getting handshake lines %s - %s(%d).\n", pty.path(), ENOTTY);
    EXPECT_EQ(diagnostics.err(), expected);
    EXPECT_EQ(diagnostics.out(), "");

    port.close();
    EXPECT_FALSE(is_port_running(port.fd));
    struct termios after {};
    ASSERT_EQ(::tcgetattr(pty.slave(), &after), 0);
    expectSameLine(after, before);
}

// Each port keeps what its own close restores and its own read loop: closing one, in either
// order, neither restores the other's settings nor ends the other's read.
TEST(SerialDriver, TwoPortsOpenAtOnceKeepTheirOwnStateAndCloseApart) {
    for (const bool firstClosesFirst : {true, false}) {
        SCOPED_TRACE(firstClosesFirst ? "first closes first" : "second closes first");
        PtyPair first, second;
        DiagnosticCapture quiet;
        const struct termios firstBefore = foreignLine(first.slave(), B9600);
        const struct termios secondBefore = foreignLine(second.slave(), B4800);
        OpenPort a(first.path());
        OpenPort b(second.path());
        ASSERT_GE(a.fd, 0);
        ASSERT_GE(b.fd, 0);
        OpenPort& closing = firstClosesFirst ? a : b;
        OpenPort& staying = firstClosesFirst ? b : a;
        PtyPair& stayingPty = firstClosesFirst ? second : first;

        auto reading = std::async(std::launch::async, [fd = staying.fd] {
            ReadEnd end{};
            return std::make_pair(text(read_bytes_until_byte(fd, '\n', 100, end)), end);
        });
        closing.close();
        EXPECT_TRUE(is_port_running(staying.fd));
        EXPECT_EQ(reading.wait_for(200ms), std::future_status::timeout) << "the other read ended";
        stayingPty.write("b,1\n");
        ASSERT_EQ(reading.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(reading.get(), std::make_pair(std::string("b,1"), ReadEnd::Terminator));

        staying.close();
        struct termios firstAfter {
        }, secondAfter{};
        ASSERT_EQ(::tcgetattr(first.slave(), &firstAfter), 0);
        ASSERT_EQ(::tcgetattr(second.slave(), &secondAfter), 0);
        expectSameLine(firstAfter, firstBefore);
        expectSameLine(secondAfter, secondBefore);
    }
}

TEST(SerialDriver, SecondOpenIsRefusedAsBusyAndTheFirstStaysUsable) {
    PtyPair pty;
    const struct termios before = foreignLine(pty.slave());
    OpenPort first(pty.path());
    ASSERT_GE(first.fd, 0);

    DiagnosticCapture diagnostics;
    EXPECT_EQ(open_serial_port(pty.path().c_str()), -1);
    // Refused by the lock even for root, whom TIOCEXCL does not stop.
    EXPECT_EQ(diagnostics.err(),
              openMessage("Error opening serial port %s - %s(%d).\n", pty.path(), EWOULDBLOCK));
    EXPECT_TRUE(is_port_running(first.fd));

    pty.write("ok\n");
    ReadEnd end{};
    EXPECT_EQ(text(read_bytes_until_byte(first.fd, '\n', 100, end)), "ok");
    EXPECT_EQ(end, ReadEnd::Terminator);

    // The refused open did not replace the attributes the first one restores.
    first.close();
    struct termios after {};
    ASSERT_EQ(::tcgetattr(pty.slave(), &after), 0);
    expectSameLine(after, before);

    // Once closed, the port can be opened again.
    OpenPort again(pty.path());
    EXPECT_GE(again.fd, 0);
}

TEST(SerialDriver, OpenOfAMissingPathReportsAndFails) {
    test::TempDir dir;
    // A path of over a thousand characters must not cut the error text or the line end.
    std::string deep;
    for (char c = 'd'; c <= 'h'; ++c) deep += std::string(200, c) + "/";
    for (const std::string& name : {std::string("cu.Vornix-gone"), deep + "cu.Vornix-gone"}) {
        const std::string path = (dir.path() / name).string();
        SCOPED_TRACE(path.size());
        DiagnosticCapture diagnostics;
        EXPECT_EQ(open_serial_port(path.c_str()), -1);
        EXPECT_EQ(diagnostics.err(),
                  openMessage("Error opening serial port %s - %s(%d).\n", path, ENOENT));
    }
}

TEST(SerialDriver, OpenOfAFileThatIsNoTerminalFailsAtTheExclusiveMode) {
    test::TempDir dir;
    const std::string path = (dir.path() / "plain").string();
    std::ofstream(path) << "x";
    DiagnosticCapture diagnostics;
    EXPECT_EQ(open_serial_port(path.c_str()), -1);
    EXPECT_EQ(diagnostics.err(),
              openMessage("Error setting TIOCEXCL on %s - %s(%d).\n", path, ENOTTY));
}

// What follows the terminator is taken from the port with it but kept for the next read.
TEST(SerialDriver, ReadStopsAtTheTerminatorAndKeepsTheRestForTheNextRead) {
    PtyPair pty;
    OpenPort port(pty.path());
    ASSERT_GE(port.fd, 0);
    pty.write(
        std::string("\x6F\x6B\x0A\x0D"
                    "v,1\n"
                    "\x00\x01\n",
                    12));
    EXPECT_EQ(text(read_bytes_until_byte(port.fd, 0x0A)), "ok");
    EXPECT_EQ(text(read_byte(port.fd)), "\r");
    EXPECT_EQ(text(read_bytes_until_byte(port.fd, 0x0A)), "v,1");
    EXPECT_EQ(text(read_bytes_until_byte(port.fd, 0x0A)), std::string("\x00\x01", 2));
}

TEST(SerialDriver, ReadWithANegativeDescriptorReturnsEmptyAtOnce) {
    EXPECT_TRUE(read_bytes_until_byte(-1, 0x0A)->empty());
    ReadEnd end = ReadEnd::Terminator;
    EXPECT_TRUE(read_bytes_until_byte(-1, 0x0A, 10, end)->empty());
    EXPECT_EQ(end, ReadEnd::Stopped);
    EXPECT_TRUE(read_byte(-1)->empty());
}

// A descriptor the driver did not open (or has closed) is never read: its number may belong to
// any file of the process.
TEST(SerialDriver, ADescriptorTheDriverDidNotOpenIsNotRead) {
    PtyPair pty;
    pty.makeRaw();
    ::fcntl(pty.slave(), F_SETFL, ::fcntl(pty.slave(), F_GETFL) | O_NONBLOCK);
    ASSERT_FALSE(is_port_running(pty.slave()));

    ASSERT_TRUE(pty.writeAndAwait("abc\n"));
    ReadEnd end = ReadEnd::Terminator;
    EXPECT_EQ(text(read_bytes_until_byte(pty.slave(), '\n', 100, end)), "");
    EXPECT_EQ(end, ReadEnd::Stopped);
    EXPECT_EQ(pty.waitingBytes(), 4);
}

TEST(SerialDriver, ReadReturnsWhatItHasWhenAnotherThreadClosesThePort) {
    PtyPair pty;
    OpenPort port(pty.path());
    ASSERT_GE(port.fd, 0);
    ASSERT_TRUE(pty.writeAndAwait("partial"));
    auto reading = std::async(std::launch::async, [fd = port.fd] {
        ReadEnd end{};
        auto frame = read_bytes_until_byte(fd, '\n', 1000, end);
        return std::make_pair(text(frame), end);
    });
    ASSERT_TRUE(test::waitFor([&] { return pty.waitingBytes() == 0; }));  // all taken, no LF

    const std::int32_t fd = port.fd;
    port.close();
    ASSERT_EQ(reading.wait_for(5s), std::future_status::ready);
    const auto [bytes, end] = reading.get();
    EXPECT_EQ(bytes, "partial");
    EXPECT_EQ(end, ReadEnd::Stopped);
    EXPECT_FALSE(is_port_running(fd));
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // closed, and only once the read had left it
}

// Keeps a thread inside the driver's wait past the stop: a signal whose handler waits on a pipe
// until the test lets it go, so that the thread sits in its poll() while the port is closed.
class HeldInItsWait {
public:
    explicit HeldInItsWait(pthread_t thread) {
        if (::pipe(gRelease) != 0) throw std::runtime_error("pipe failed");
        gHolding = false;
        struct sigaction action {};
        action.sa_handler = &hold;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(SIGUSR1, &action, &m_previous);
        ::pthread_kill(thread, SIGUSR1);
    }
    ~HeldInItsWait() {
        release();
        ::close(gRelease[0]);
        gRelease[0] = -1;
        ::sigaction(SIGUSR1, &m_previous, nullptr);
    }
    HeldInItsWait(const HeldInItsWait&) = delete;
    HeldInItsWait& operator=(const HeldInItsWait&) = delete;

    bool holding() const { return gHolding; }
    void release() {
        if (gRelease[1] < 0) return;
        ::close(gRelease[1]);  // the handler's read returns
        gRelease[1] = -1;
    }

private:
    static void hold(int) {
        gHolding = true;
        char byte = 0;
        while (::read(gRelease[0], &byte, 1) < 0 && errno == EINTR) {
        }
    }
    static inline int gRelease[2] = {-1, -1};
    static inline std::atomic<bool> gHolding{false};
    struct sigaction m_previous {};
};

// Whether the thread sleeps in the kernel (its state in /proc is S).
bool sleeping(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto end = text.rfind(')');
    return end != std::string::npos && text.compare(end + 1, 3, " S ") == 0;
}

// A close waits for the read under way in the driver before the descriptor goes, so that the
// number cannot be reused under the reader; a read that stays longer than the bounded wait
// closes the descriptor itself as it leaves, and the close says so.
TEST(SerialDriver, CloseWaitsForTheReadUnderWayOrLeavesTheCloseToIt) {
    for (const bool staysPastTheWait : {false, true}) {
        SCOPED_TRACE(staysPastTheWait ? "the read stays past the wait" : "the read leaves soon");
        PtyPair pty;
        DiagnosticCapture diagnostics;
        const std::int32_t fd = open_serial_port(pty.path().c_str());
        ASSERT_GE(fd, 0);
        diagnostics.clear();  // the pty's refused modem-line requests
        ASSERT_TRUE(pty.writeAndAwait("partial"));
        std::promise<std::pair<pthread_t, pid_t>> reader;
        auto reading = std::async(std::launch::async, [&] {
            reader.set_value({::pthread_self(), ::gettid()});
            ReadEnd end{};
            auto frame = read_bytes_until_byte(fd, '\n', 1000, end);
            return std::make_pair(text(frame), end);
        });
        // Whatever ends the test, the reader is let out before its result is waited for.
        const struct CloseOnExit {
            std::int32_t fd;
            ~CloseOnExit() { close_serial_port(fd); }
        } closeOnExit{fd};
        const auto [thread, tid] = reader.get_future().get();
        // All taken and no line feed: the reader waits in the driver for more.
        ASSERT_TRUE(
            test::waitFor([&, tid = tid] { return pty.waitingBytes() == 0 && sleeping(tid); }));
        HeldInItsWait held(thread);
        ASSERT_TRUE(test::waitFor([&] { return held.holding(); }));

        auto closing = std::async(std::launch::async, [fd] { close_serial_port(fd); });
        if (!staysPastTheWait) {
            EXPECT_EQ(closing.wait_for(500ms), std::future_status::timeout)
                << "the close did not wait for the read";
            EXPECT_NE(::fcntl(fd, F_GETFD), -1) << "closed under the read";
            held.release();
            ASSERT_EQ(closing.wait_for(10s), std::future_status::ready);
            EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
            EXPECT_EQ(diagnostics.err().find("deferred"), std::string::npos) << diagnostics.err();
        } else {
            ASSERT_EQ(closing.wait_for(CLOSE_WAIT + 10s), std::future_status::ready);
            EXPECT_EQ(diagnostics.err(), "Closing descriptor " + std::to_string(fd) +
                                             " deferred: a read is still under way.\n");
            EXPECT_NE(::fcntl(fd, F_GETFD), -1) << "closed under the read";
            const int next = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            EXPECT_NE(next, fd) << "the number was given to the next open";
            ::close(next);
            held.release();
            EXPECT_TRUE(test::waitFor([&] { return ::fcntl(fd, F_GETFD) == -1; }))
                << "the read did not close the descriptor as it left";
        }
        ASSERT_EQ(reading.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(reading.get(), std::make_pair(std::string("partial"), ReadEnd::Stopped));
        EXPECT_FALSE(is_port_running(fd));
    }
}

// A stopped port ends the read under way at once and lets no later read wait; the port stays
// open, and what was already taken from it is still handed out.
TEST(SerialDriver, StopReadingEndsTheReadsButKeepsThePortOpen) {
    PtyPair pty;
    OpenPort port(pty.path());
    ASSERT_GE(port.fd, 0);
    ASSERT_TRUE(pty.writeAndAwait("half"));
    auto reading = std::async(std::launch::async, [fd = port.fd] {
        ReadEnd end{};
        return std::make_pair(text(read_bytes_until_byte(fd, '\n', 1000, end)), end);
    });
    ASSERT_TRUE(test::waitFor([&] { return pty.waitingBytes() == 0; }));
    stop_reading(port.fd);
    ASSERT_EQ(reading.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reading.get(), std::make_pair(std::string("half"), ReadEnd::Stopped));
    EXPECT_FALSE(is_port_running(port.fd));
    EXPECT_NE(::fcntl(port.fd, F_GETFD), -1);

    ReadEnd end{};
    EXPECT_EQ(text(read_bytes_until_byte(port.fd, '\n', 1000, end)), "");  // returns at once
    EXPECT_EQ(end, ReadEnd::Stopped);
    EXPECT_TRUE(send_frame(port.fd, makeFrameBuffer("V\n\r")));  // writes still go out
    EXPECT_EQ(pty.readFromTool(3, 5s), "V\n\r");
}

TEST(SerialDriver, ReadStopsAtTheLengthLimitAndKeepsTheRest) {
    PtyPair pty;
    OpenPort port(pty.path());
    ASSERT_GE(port.fd, 0);
    pty.write("abcdefgh\n");
    ReadEnd end{};
    EXPECT_EQ(text(read_bytes_until_byte(port.fd, '\n', 5, end)), "abcde");
    EXPECT_EQ(end, ReadEnd::Limit);
    EXPECT_EQ(text(read_bytes_until_byte(port.fd, '\n', 5, end)), "fgh");
    EXPECT_EQ(end, ReadEnd::Terminator);
}

// The waiting read must not wake while nothing comes, also when the peer has hung up and poll()
// would keep reporting the descriptor (POLLHUP) without any byte to read.
TEST(SerialDriver, WaitingForALineDoesNotWakeUntilTheClose) {
    for (const bool hangUp : {false, true}) {
        SCOPED_TRACE(hangUp ? "peer hung up" : "silent peer");
        PtyPair pty;
        DiagnosticCapture quiet;
        OpenPort port(pty.path());
        ASSERT_GE(port.fd, 0);
        if (hangUp) pty.closeMaster();

        // The reading thread's voluntary context switches: each is one wake-up from a wait.
        auto reading = std::async(std::launch::async, [fd = port.fd] {
            struct rusage start {
            }, end{};
            ::getrusage(RUSAGE_THREAD, &start);
            read_bytes_until_byte(fd, '\n');
            ::getrusage(RUSAGE_THREAD, &end);
            return end.ru_nvcsw - start.ru_nvcsw;
        });
        std::this_thread::sleep_for(500ms);  // the span whose wake-ups are counted
        port.close();
        ASSERT_EQ(reading.wait_for(5s), std::future_status::ready);
        // Blocked in one wait until the close: the stop's wake-up and little else.
        EXPECT_LE(reading.get(), 3);
    }
}

// An exchange reads its own replies in an exclusive turn: the bytes go to it alone, and the
// waiting read thread neither wakes for them nor misses what comes after the turn.
TEST(SerialDriver, AnExclusiveTurnTakesThePortsBytesWithoutWakingTheOtherWait) {
    PtyPair pty;
    OpenPort port(pty.path());
    ASSERT_GE(port.fd, 0);
    auto waiting = std::async(std::launch::async, [fd = port.fd] {
        struct rusage start {
        }, end{};
        ::getrusage(RUSAGE_THREAD, &start);
        const bool bytes = wait_for_bytes(fd);
        ::getrusage(RUSAGE_THREAD, &end);
        return std::make_pair(bytes, end.ru_nvcsw - start.ru_nvcsw);
    });
    {
        ReadTurn turn(port.fd, ReadTurn::Kind::Exclusive);
        ASSERT_TRUE(turn.held());
        pty.write("v,1332\n\rb,");
        ReadEnd end{};
        std::optional<FrameBuffer> line;
        while (!line && turn.waitForBytes(std::chrono::steady_clock::now() + 5s, -1)) {
            ASSERT_TRUE(turn.fill());
            line = turn.takeLine('\n', 100, end);
        }
        ASSERT_TRUE(line);
        EXPECT_EQ(text(*line), "v,1332");
        EXPECT_EQ(end, ReadEnd::Terminator);
        EXPECT_FALSE(turn.takeLine('\n', 100, end));  // "\rb," is no whole line yet
    }
    EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout) << "woken by the turn's bytes";

    // The rest of the held line completes with the next bytes, read by the woken wait's owner.
    pty.write("1\n");
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    const auto [bytes, wakeUps] = waiting.get();
    EXPECT_TRUE(bytes);
    EXPECT_LE(wakeUps, 3);
    ReadEnd end{};
    EXPECT_EQ(text(read_bytes_until_byte(port.fd, '\n', 100, end)), "\rb,1");
}

// A hang-up is reported to every wait, however the port is watched: during an exclusive turn
// the other wait sleeps until the turn ends instead of spinning on it, then reports it.
TEST(SerialDriver, AHangUpDuringAnExclusiveTurnHoldsTheOtherWaitBackWithoutSpinning) {
    PtyPair pty;
    DiagnosticCapture quiet;
    OpenPort port(pty.path());
    ASSERT_GE(port.fd, 0);
    std::optional<ReadTurn> turn(std::in_place, port.fd, ReadTurn::Kind::Exclusive);
    auto waiting = std::async(std::launch::async, [fd = port.fd] {
        const auto cpuBefore = test::threadCpu();
        const bool bytes = wait_for_bytes(fd);
        return std::make_pair(bytes, test::threadCpu() - cpuBefore);
    });
    pty.closeMaster();
    EXPECT_EQ(waiting.wait_for(500ms), std::future_status::timeout) << "not held back";
    turn.reset();
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    const auto [bytes, cpu] = waiting.get();
    EXPECT_TRUE(bytes);  // the hang-up, for the read to tell
    EXPECT_LT(cpu, 200ms) << "spun while held back";
}

// An exclusive turn's wait ends without bytes when its deadline passes, its cancel is
// signalled, the port is stopped or the peer has hung up (which breaks the port for good).
TEST(SerialDriver, AnExclusiveTurnsWaitEndsWithoutBytes) {
    enum class Ending { Deadline, Cancel, Stop, HangUp };
    for (const Ending ending : {Ending::Deadline, Ending::Cancel, Ending::Stop, Ending::HangUp}) {
        SCOPED_TRACE(static_cast<int>(ending));
        PtyPair pty;
        DiagnosticCapture quiet;
        OpenPort port(pty.path());
        ASSERT_GE(port.fd, 0);
        WakeEvent cancel;
        ReadTurn turn(port.fd, ReadTurn::Kind::Exclusive);
        auto deadline = std::chrono::steady_clock::now() + 10s;
        switch (ending) {
            case Ending::Deadline:
                deadline = std::chrono::steady_clock::now() + 100ms;
                break;
            case Ending::Cancel:
                cancel.signal();
                break;
            case Ending::Stop:
                stop_reading(port.fd);
                break;
            case Ending::HangUp:
                pty.closeMaster();
                break;
        }

        const auto started = std::chrono::steady_clock::now();
        if (ending == Ending::HangUp && turn.waitForBytes(deadline, cancel.fd())) {
            // A pty reports its hang-up as readable too: the read tells, and breaks the port.
            EXPECT_FALSE(turn.fill());
        }
        EXPECT_FALSE(turn.waitForBytes(deadline, cancel.fd()));
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        if (ending == Ending::HangUp) {
            EXPECT_FALSE(turn.fill());
        }
    }
}

TEST(SerialDriver, SendFrameWritesTheWholeFrameInOneGo) {
    PtyPair pty;
    OpenPort port(pty.path());
    ASSERT_GE(port.fd, 0);
    EXPECT_TRUE(send_frame(port.fd, makeFrameBuffer("S150\n\r")));
    EXPECT_EQ(pty.readFromTool(6, 5s), "S150\n\r");
    EXPECT_TRUE(send_frame(port.fd, makeFrameBuffer()));
    EXPECT_TRUE(send_frame(port.fd, FrameBuffer{}));
    EXPECT_FALSE(send_frame(-1, makeFrameBuffer("V\n\r")));
}

TEST(SerialDriver, DeviceIsOpenWhileItsPathExists) {
    PtyPair pty;
    EXPECT_FALSE(is_device_open(nullptr));
    EXPECT_FALSE(is_device_open(""));
    EXPECT_TRUE(is_device_open(pty.path().c_str()));  // whether or not the port is open
    const std::string path = pty.path();
    pty.closeMaster();
    EXPECT_FALSE(is_device_open(path.c_str()));
}

TEST(SerialDriver, LogStringEscapesEveryByteThatIsNotPrintable) {
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"\x41\x09\x42\x0D\x0A\x1B\x01\xC8", "A\\tB\\r\\n\\e\\001\\310"},
        {"", ""},
        {"b,12 ~", "b,12 ~"},
        {"\x7F\x80\xFF\x1F", "\\177\\200\\377\\037"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(log_string(c.input), c.expected) << c.input;
    }
}

TEST(SerialDriver, LogStringKeepsAnOverlongResultWhole) {
    const struct {
        std::string input;
        std::size_t length;
        std::string tail;
    } cases[] = {
        {std::string(3000, 'A'), 3000, "AAAA"},
        {std::string(600, '\x01'), 2400, "\\001"},
        {std::string(2045, 'A') + "\x01" + "B", 2050, "A\\001B"},
        {std::string(5000, 'A') + "\n", 5002, "A\\n"},
    };
    for (const auto& c : cases) {
        const std::string result = log_string(c.input.c_str());
        EXPECT_EQ(result.size(), c.length);
        EXPECT_EQ(result.substr(result.size() - c.tail.size()), c.tail);
    }
}

TEST(SerialDriver, ModemLineFunctionsRefuseANegativeDescriptor) {
    DiagnosticCapture diagnostics;
    EXPECT_EQ(get_cts(-1), -1);
    EXPECT_EQ(diagnostics.err(), "serial -> Device not opened\n");
    EXPECT_EQ(get_rts(-1), -1);
    EXPECT_EQ(get_dtr(-1), -1);
    EXPECT_FALSE(set_rts(-1, true));
    EXPECT_FALSE(set_dtr(-1, false));
    std::string expected;
    for (int i = 0; i < 5; ++i) expected += "serial -> Device not opened\n";
    EXPECT_EQ(diagnostics.err(), expected);
}

TEST(SerialDriver, ModemLinesOfAPortThatRefusesThem) {
    PtyPair pty;
    DiagnosticCapture diagnostics;
    OpenPort port(pty.path());
    ASSERT_GE(port.fd, 0);
    diagnostics.clear();
    EXPECT_EQ(get_cts(port.fd), -1);
    EXPECT_EQ(get_rts(port.fd), -1);
    EXPECT_TRUE(set_rts(port.fd, true));
    EXPECT_EQ(diagnostics.err(), "");
    EXPECT_TRUE(set_dtr(port.fd, true));
    EXPECT_EQ(diagnostics.err(),
              "set_dtr -> Before: flags are 000.\n"
              "set_dtr -> Setting the dtr failed somehow\n"
              "set_dtr -> After: flags are 000.\n");
}

// Sets VORNIX_PORT_DIRS for one test and puts the old value back.
class PortDirsEnv {
public:
    explicit PortDirsEnv(const std::string& value) {
        if (const char* old = std::getenv("VORNIX_PORT_DIRS")) m_old = old;
        ::setenv("VORNIX_PORT_DIRS", value.c_str(), 1);
    }
    ~PortDirsEnv() {
        if (m_old) {
            ::setenv("VORNIX_PORT_DIRS", m_old->c_str(), 1);
        } else {
            ::unsetenv("VORNIX_PORT_DIRS");
        }
    }

private:
    std::optional<std::string> m_old;
};

TEST(SerialDriver, PortListEndsWithTheEntriesOfEachExtraFolderSorted) {
    std::vector<std::string> machine;
    {
        PortDirsEnv none("");
        machine = get_port_paths();
    }
    for (const auto& path : machine) EXPECT_EQ(path.rfind("/dev/", 0), 0u) << path;

    test::TempDir first, second;
    for (const char* name : {"cu.Vornix-b", "cu.Other", "cu.Vornix-a"}) {
        std::ofstream(first.path() / name);
    }
    std::filesystem::create_symlink("/dev/null", second.path() / "cu.Vornix-z");
    const std::string missing = (first.path() / "missing").string();

    DiagnosticCapture diagnostics;
    PortDirsEnv env(second.path().string() + ":" + missing + "::" + first.path().string());
    std::vector<std::string> expected = machine;
    for (const auto& path : {second.path() / "cu.Vornix-z", first.path() / "cu.Other",
                             first.path() / "cu.Vornix-a", first.path() / "cu.Vornix-b"}) {
        expected.push_back(path.string());
    }
    EXPECT_EQ(get_port_paths(), expected);
    EXPECT_EQ(diagnostics.err() + diagnostics.out(), "");
}

}  // namespace
}  // namespace vornix
