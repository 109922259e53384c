// The serial driver against real pseudo-terminals: line settings, exclusivity, reads up to a
// terminator, the printable form of bytes, modem lines and the port list.
#include "common/TestSupport.h"
#include "link/PtyPair.h"
#include "link/serial.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <optional>

#include <fcntl.h>
#include <sys/resource.h>

namespace vornix {
namespace {

using namespace std::chrono_literals;
using test::DiagnosticCapture;
using test::PtyPair;

std::string text(const FrameBuffer& frame) { return {frame->begin(), frame->end()}; }

std::string openMessage(const char* format, const std::string& path, int error) {
    char expected[512];
    std::snprintf(expected, sizeof expected, format, path.c_str(), std::strerror(error), error);
    return expected;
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

TEST(SerialDriver, OpenPreparesTheLineAndCloseRestoresIt) {
    PtyPair pty;
    DiagnosticCapture diagnostics;
    struct termios before {};
    ASSERT_EQ(::tcgetattr(pty.slave(), &before), 0);

    OpenPort port(pty.path());
    ASSERT_GE(port.fd, 0);
    EXPECT_TRUE(running);
    EXPECT_NE(::fcntl(port.fd, F_GETFL) & O_NONBLOCK, 0);

    struct termios now {};
    ASSERT_EQ(::tcgetattr(port.fd, &now), 0);
    EXPECT_EQ(::cfgetispeed(&now), static_cast<speed_t>(B115200));
    EXPECT_EQ(::cfgetospeed(&now), static_cast<speed_t>(B115200));
    EXPECT_EQ(now.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(now.c_cflag & (PARENB | CRTSCTS), 0u);
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(now.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP), 0u);
    EXPECT_EQ(now.c_oflag & OPOST, 0u);
    EXPECT_EQ(now.c_cc[VMIN], 0);
    EXPECT_EQ(now.c_cc[VTIME], 1);

    // A pseudo-terminal refuses every modem-line request; each is reported and the open goes on.
    const std::string expected =
        openMessage("Error asserting DTR %s - %s(%d).\n", pty.path(), ENOTTY) +
        openMessage("Error clearing DTR %s - %s(%d).\n", pty.path(), ENOTTY) +
        openMessage("Error setting handshake lines %s - %s(%d).\n", pty.path(), ENOTTY) +
        openMessage("Error getting handshake lines %s - %s(%d).\n", pty.path(), ENOTTY);
    EXPECT_EQ(diagnostics.err(), expected);
    EXPECT_EQ(diagnostics.out(), "");

    port.close();
    EXPECT_FALSE(running);
    struct termios after {};
    ASSERT_EQ(::tcgetattr(pty.slave(), &after), 0);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof before.c_cc), 0);
    EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
}

TEST(SerialDriver, SecondOpenIsRefusedAsBusyAndTheFirstStaysUsable) {
    PtyPair pty;
    struct termios before {};
    ASSERT_EQ(::tcgetattr(pty.slave(), &before), 0);
    OpenPort first(pty.path());
    ASSERT_GE(first.fd, 0);

    DiagnosticCapture diagnostics;
    EXPECT_EQ(open_serial_port(pty.path().c_str()), -1);
    // Refused by the lock even for root, whom TIOCEXCL does not stop.
    EXPECT_EQ(diagnostics.err(), openMessage("Error opening serial port %s - %s(%d).\n",
                                             pty.path(), EWOULDBLOCK));
    EXPECT_TRUE(running);

    pty.write("ok\n");
    ReadEnd end{};
    EXPECT_EQ(text(read_bytes_until_byte(first.fd, '\n', 100, end)), "ok");
    EXPECT_EQ(end, ReadEnd::Terminator);

    // The refused open did not replace the attributes the first one restores.
    first.close();
    struct termios after {};
    ASSERT_EQ(::tcgetattr(pty.slave(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);

    // Once closed, the port can be opened again.
    OpenPort again(pty.path());
    EXPECT_GE(again.fd, 0);
}

TEST(SerialDriver, OpenOfAMissingPathReportsAndFails) {
    test::TempDir dir;
    const std::string path = (dir.path() / "cu.Vornix-gone").string();
    DiagnosticCapture diagnostics;
    ASSERT_FALSE(running);
    EXPECT_EQ(open_serial_port(path.c_str()), -1);
    EXPECT_EQ(diagnostics.err(),
              openMessage("Error opening serial port %s - %s(%d).\n", path, ENOENT));
    EXPECT_FALSE(running);
}

TEST(SerialDriver, OpenOfAFileThatIsNoTerminalFailsAtTheExclusiveMode) {
    test::TempDir dir;
    const std::string path = (dir.path() / "plain").string();
    std::ofstream(path) << "x";
    DiagnosticCapture diagnostics;
    EXPECT_EQ(open_serial_port(path.c_str()), -1);
    EXPECT_EQ(diagnostics.err(),
              openMessage("Error setting TIOCEXCL on %s - %s(%d).\n", path, ENOTTY));
    EXPECT_FALSE(running);
}

TEST(SerialDriver, ReadStopsAtTheTerminatorAndLeavesTheRestWaiting) {
    PtyPair pty;
    OpenPort port(pty.path());
    ASSERT_GE(port.fd, 0);
    pty.write("\x6F\x6B\x0A\x0D");
    EXPECT_EQ(text(read_bytes_until_byte(port.fd, 0x0A)), "ok");
    ASSERT_TRUE(test::waitFor([&] { return pty.waitingBytes() == 1; }));
    EXPECT_EQ(text(read_byte(port.fd)), "\r");
}

TEST(SerialDriver, ReadWithANegativeDescriptorReturnsEmptyAtOnce) {
    EXPECT_TRUE(read_bytes_until_byte(-1, 0x0A)->empty());
    ReadEnd end = ReadEnd::Terminator;
    EXPECT_TRUE(read_bytes_until_byte(-1, 0x0A, 10, end)->empty());
    EXPECT_EQ(end, ReadEnd::Stopped);
    EXPECT_TRUE(read_byte(-1)->empty());
}

TEST(SerialDriver, ReadWithoutAnOpenPortMakesOneAttempt) {
    PtyPair pty;
    pty.makeRaw();
    ::fcntl(pty.slave(), F_SETFL, ::fcntl(pty.slave(), F_GETFL) | O_NONBLOCK);
    ASSERT_FALSE(running);

    ASSERT_TRUE(pty.writeAndAwait("abc\n"));
    EXPECT_EQ(text(read_bytes_until_byte(pty.slave(), '\n')), "a");
    EXPECT_EQ(pty.waitingBytes(), 3);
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

    port.close();
    ASSERT_EQ(reading.wait_for(5s), std::future_status::ready);
    const auto [bytes, end] = reading.get();
    EXPECT_EQ(bytes, "partial");
    EXPECT_EQ(end, ReadEnd::Stopped);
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

// The waiting read must leave the core idle, also when the peer has hung up and poll() keeps
// reporting the descriptor (POLLHUP) without any byte to read.
TEST(SerialDriver, WaitingForALineDoesNotSpin) {
    for (const bool hangUp : {false, true}) {
        SCOPED_TRACE(hangUp ? "peer hung up" : "silent peer");
        PtyPair pty;
        DiagnosticCapture quiet;
        OpenPort port(pty.path());
        ASSERT_GE(port.fd, 0);
        if (hangUp) pty.closeMaster();

        auto reading = std::async(std::launch::async, [fd = port.fd] {
            struct rusage start {}, end {};
            ::getrusage(RUSAGE_THREAD, &start);
            const auto wallStart = std::chrono::steady_clock::now();
            read_bytes_until_byte(fd, '\n');
            ::getrusage(RUSAGE_THREAD, &end);
            const auto cpu = [](const struct rusage& u) {
                return std::chrono::microseconds(u.ru_utime.tv_sec * 1000000 + u.ru_utime.tv_usec +
                                                 u.ru_stime.tv_sec * 1000000 + u.ru_stime.tv_usec);
            };
            return std::make_pair(cpu(end) - cpu(start),
                                  std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now() - wallStart));
        });
        std::this_thread::sleep_for(500ms);  // the span whose CPU time is measured
        port.close();
        ASSERT_EQ(reading.wait_for(5s), std::future_status::ready);
        const auto [cpu, wall] = reading.get();
        EXPECT_LT(cpu.count(), wall.count() / 4) << "cpu " << cpu.count() << " us of " << wall.count();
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

TEST(SerialDriver, LogStringCutsAnOverlongResultAtTheLastWholeEscape) {
    const struct {
        std::string input;
        std::size_t length;
        std::string tail;
    } cases[] = {
        {std::string(2047, 'A'), 2047, "AAAA"},             // fills the buffer exactly
        {std::string(3000, 'A'), 2047, "AAAA"},
        {std::string(600, '\x01'), 2044, "\\001"},          // 511 escapes; a 512th would not fit
        {std::string(2045, 'A') + "\x01" + "B", 2045, "AAAA"},  // the escape is not begun
        {std::string(2045, 'A') + "\n", 2047, "A\\n"},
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
