// The serial port and its driver against real pseudo-terminals: line settings, exclusivity, reads
// up to a terminator, waits and their ends, the printable form of bytes, modem lines and the port
// list.
#include <fcntl.h>
#include <gtest/gtest.h>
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

// The port at `path`, or none when it does not open.
std::unique_ptr<SerialPort> openPort(const std::string& path) {
    auto port = SerialPort::open(path);
    return port ? std::move(port.value()) : nullptr;
}

// Whether the descriptor number is open in this process.
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(SerialDriver, OpenPreparesTheLineFieldByFieldAndCloseRestoresItExactly) {
    PtyPair pty;
    DiagnosticCapture diagnostics;
    const struct termios before = foreignLine(pty.slave());
    ASSERT_EQ(::cfgetospeed(&before), static_cast<speed_t>(B9600));
    ASSERT_NE(before.c_cflag & CSTOPB, 0u);

    auto port = openPort(pty.path());
    ASSERT_TRUE(port);
    EXPECT_FALSE(port->stopped());
    const int fd = port->fd();
    EXPECT_NE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);  // a program we start never keeps it

    struct termios now {};
    ASSERT_EQ(::tcgetattr(fd, &now), 0);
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

    port.reset();
    EXPECT_FALSE(isOpen(fd));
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
        auto a = openPort(first.path());
        auto b = openPort(second.path());
        ASSERT_TRUE(a && b);
        std::unique_ptr<SerialPort>& closing = firstClosesFirst ? a : b;
        std::unique_ptr<SerialPort>& staying = firstClosesFirst ? b : a;
        PtyPair& stayingPty = firstClosesFirst ? second : first;

        auto reading = std::async(std::launch::async, [&port = *staying] {
            ReadEnd end{};
            return std::make_pair(text(read_bytes_until_byte(port, '\n', 100, end)), end);
        });
        closing.reset();
        EXPECT_FALSE(staying->stopped());
        EXPECT_EQ(reading.wait_for(200ms), std::future_status::timeout) << "the other read ended";
        stayingPty.write("b,1\n");
        ASSERT_EQ(reading.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(reading.get(), std::make_pair(std::string("b,1"), ReadEnd::Terminator));

        staying.reset();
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
    auto first = openPort(pty.path());
    ASSERT_TRUE(first);

    DiagnosticCapture diagnostics;
    const auto second = SerialPort::open(pty.path());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code, EWOULDBLOCK);
    // Refused by the lock even for root, whom TIOCEXCL does not stop.
    EXPECT_EQ(diagnostics.err(),
              openMessage("Error opening serial port %s - %s(%d).\n", pty.path(), EWOULDBLOCK));
    EXPECT_FALSE(first->stopped());

    pty.write("ok\n");
    ReadEnd end{};
    EXPECT_EQ(text(read_bytes_until_byte(*first, '\n', 100, end)), "ok");
    EXPECT_EQ(end, ReadEnd::Terminator);

    // The refused open did not replace the attributes the first one restores.
    first.reset();
    struct termios after {};
    ASSERT_EQ(::tcgetattr(pty.slave(), &after), 0);
    expectSameLine(after, before);

    // Once closed, the port can be opened again.
    EXPECT_TRUE(openPort(pty.path()));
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
        const auto port = SerialPort::open(path);
        ASSERT_FALSE(port);
        EXPECT_EQ(port.error().code, ENOENT);
        EXPECT_EQ(diagnostics.err(),
                  openMessage("Error opening serial port %s - %s(%d).\n", path, ENOENT));
    }
}

TEST(SerialDriver, OpenOfAFileThatIsNoTerminalFailsAtTheExclusiveMode) {
    test::TempDir dir;
    const std::string path = (dir.path() / "plain").string();
    std::ofstream(path) << "x";
    DiagnosticCapture diagnostics;
    EXPECT_FALSE(SerialPort::open(path));
    EXPECT_EQ(diagnostics.err(),
              openMessage("Error setting TIOCEXCL on %s - %s(%d).\n", path, ENOTTY));
}

// What follows the terminator is taken from the port with it but kept for the next read.
TEST(SerialDriver, ReadStopsAtTheTerminatorAndKeepsTheRestForTheNextRead) {
    PtyPair pty;
    auto port = openPort(pty.path());
    ASSERT_TRUE(port);
    pty.write(
        std::string("\x6F\x6B\x0A\x0D"
                    "v,1\n"
                    "\x00\x01\n",
                    12));
    EXPECT_EQ(text(read_bytes_until_byte(*port, 0x0A)), "ok");
    EXPECT_EQ(text(read_byte(*port)), "\r");
    EXPECT_EQ(text(read_bytes_until_byte(*port, 0x0A)), "v,1");
    EXPECT_EQ(text(read_bytes_until_byte(*port, 0x0A)), std::string("\x00\x01", 2));
}

// A stopped port ends the read under way at once and lets no later read wait; the port stays
// open, and what was already taken from it is still handed out.
TEST(SerialDriver, StopReadingEndsTheReadsButKeepsThePortOpen) {
    PtyPair pty;
    auto port = openPort(pty.path());
    ASSERT_TRUE(port);
    ASSERT_TRUE(pty.writeAndAwait("half"));
    auto reading = std::async(std::launch::async, [&port = *port] {
        ReadEnd end{};
        return std::make_pair(text(read_bytes_until_byte(port, '\n', 1000, end)), end);
    });
    ASSERT_TRUE(test::waitFor([&] { return pty.waitingBytes() == 0; }));  // all taken, no LF
    port->stop();
    ASSERT_EQ(reading.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reading.get(), std::make_pair(std::string("half"), ReadEnd::Stopped));
    EXPECT_TRUE(port->stopped());
    EXPECT_TRUE(isOpen(port->fd()));

    ReadEnd end{};
    EXPECT_EQ(text(read_bytes_until_byte(*port, '\n', 1000, end)), "");  // returns at once
    EXPECT_EQ(end, ReadEnd::Stopped);
    EXPECT_TRUE(send_frame(*port, makeFrameBuffer("V\n\r")));  // writes still go out
    EXPECT_EQ(pty.readFromTool(3, 5s), "V\n\r");
}

TEST(SerialDriver, ReadStopsAtTheLengthLimitAndKeepsTheRest) {
    PtyPair pty;
    auto port = openPort(pty.path());
    ASSERT_TRUE(port);
    pty.write("abcdefgh\n");
    ReadEnd end{};
    EXPECT_EQ(text(read_bytes_until_byte(*port, '\n', 5, end)), "abcde");
    EXPECT_EQ(end, ReadEnd::Limit);
    EXPECT_EQ(text(read_bytes_until_byte(*port, '\n', 5, end)), "fgh");
    EXPECT_EQ(end, ReadEnd::Terminator);
}

// The waiting read must not wake while nothing comes, also when the peer has hung up and poll()
// would keep reporting the descriptor (POLLHUP) without any byte to read.
TEST(SerialDriver, WaitingForALineDoesNotWakeUntilTheStop) {
    for (const bool hangUp : {false, true}) {
        SCOPED_TRACE(hangUp ? "peer hung up" : "silent peer");
        PtyPair pty;
        DiagnosticCapture quiet;
        auto port = openPort(pty.path());
        ASSERT_TRUE(port);
        if (hangUp) pty.closeMaster();

        // The reading thread's voluntary context switches: each is one wake-up from a wait.
        auto reading = std::async(std::launch::async, [&port = *port] {
            struct rusage start {
            }, end{};
            ::getrusage(RUSAGE_THREAD, &start);
            read_bytes_until_byte(port, '\n');
            ::getrusage(RUSAGE_THREAD, &end);
            return end.ru_nvcsw - start.ru_nvcsw;
        });
        std::this_thread::sleep_for(500ms);  // the span whose wake-ups are counted
        port->stop();
        ASSERT_EQ(reading.wait_for(5s), std::future_status::ready);
        // Blocked in one wait until the close: the stop's wake-up and little else.
        EXPECT_LE(reading.get(), 3);
    }
}

// A wait for bytes ends without them when its deadline passes or the port is stopped; a hung-up
// port wakes it once, for the read that tells (and breaks the port for good); after that only the
// deadline or the stop end it, so that a dead port never wakes its reader.
TEST(SerialDriver, AWaitForBytesEndsWithoutThem) {
    enum class Ending { Deadline, Stop, HangUp };
    for (const Ending ending : {Ending::Deadline, Ending::Stop, Ending::HangUp}) {
        SCOPED_TRACE(static_cast<int>(ending));
        PtyPair pty;
        DiagnosticCapture quiet;
        auto port = openPort(pty.path());
        ASSERT_TRUE(port);
        auto deadline = std::chrono::steady_clock::now() + 10s;
        switch (ending) {
            case Ending::Deadline:
                deadline = std::chrono::steady_clock::now() + 100ms;
                break;
            case Ending::Stop:
                port->stop();
                break;
            case Ending::HangUp:
                pty.closeMaster();
                EXPECT_TRUE(port->waitForBytes(deadline));
                EXPECT_FALSE(port->fill());
                EXPECT_TRUE(port->broken());
                deadline = std::chrono::steady_clock::now() + 300ms;
                break;
        }
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(port->waitForBytes(deadline));
        const auto waited = std::chrono::steady_clock::now() - started;
        EXPECT_LT(waited, 5s);
        if (ending == Ending::HangUp) {
            EXPECT_GE(waited, 250ms) << "woken by the dead port";
        }
        EXPECT_EQ(port->broken(), ending == Ending::HangUp);
    }
}

TEST(SerialDriver, SendFrameWritesTheWholeFrameInOneGo) {
    PtyPair pty;
    auto port = openPort(pty.path());
    ASSERT_TRUE(port);
    EXPECT_TRUE(send_frame(*port, makeFrameBuffer("S150\n\r")));
    EXPECT_EQ(pty.readFromTool(6, 5s), "S150\n\r");
    EXPECT_TRUE(send_frame(*port, makeFrameBuffer()));
    EXPECT_TRUE(send_frame(*port, FrameBuffer{}));
    // A pulled cable: the write fails with the reason.
    pty.closeMaster();
    const Result<void> refused = send_frame(*port, makeFrameBuffer("V\n\r"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, EIO);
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
    auto port = openPort(pty.path());
    ASSERT_TRUE(port);
    diagnostics.clear();
    EXPECT_EQ(get_cts(port->fd()), -1);
    EXPECT_EQ(get_rts(port->fd()), -1);
    EXPECT_TRUE(set_rts(port->fd(), true));
    EXPECT_EQ(diagnostics.err(), "");
    EXPECT_TRUE(set_dtr(port->fd(), true));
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
