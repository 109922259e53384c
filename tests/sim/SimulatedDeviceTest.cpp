// The stand-in seen from the tool's side of the pty: the port is opened the way the tool opens
// it, requests are written as the tool writes them, and the exact answer bytes are checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "common/TestSupport.h"
#include "sim/Replies.h"
#include "sim/SimulatedDevice.h"

namespace vornix::sim {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// LF comes before CR, the reverse of the usual line ending. Requests are sent with it and frames()
// splits on it, so an answer ending in CR LF is never taken as a finished frame.
const std::string kEnd = "\n\r";

// The tool's end of the line, opened as the tool opens a port: O_NOCTTY | O_NONBLOCK, raw.
class ToolPort {
public:
    // A constructor cannot report failure by a return value, so a refused open leaves m_fd at -1
    // and the test asks isOpen(). Without raw mode the terminal layer would echo the answers back
    // to the device, translate CR and LF, and hold input back until a line is complete.
    explicit ToolPort(const std::string& path) {
        m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0) return;
        termios attrs{};
        ::tcgetattr(m_fd, &attrs);
        ::cfmakeraw(&attrs);
        ::cfsetspeed(&attrs, B115200);
        ::tcsetattr(m_fd, TCSANOW, &attrs);
    }
    ~ToolPort() { close(); }
    // The object owns its descriptor; a copy would close the same number a second time, perhaps
    // after it had been given to another file.
    ToolPort(const ToolPort&) = delete;
    ToolPort& operator=(const ToolPort&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    void close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    // A fatal assertion needs a function returning void, and it leaves only this function: the
    // calling test goes on. The descriptor is non-blocking, so a short write is possible and
    // counts as a failure.
    void request(const std::string& text) const {
        const std::string frame = text + kEnd;
        ASSERT_EQ(::write(m_fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    }
    // Everything that arrives until `count` bytes are in, the line ends, or `timeout` passes.
    std::string read(std::size_t count, std::chrono::milliseconds timeout = 5s) {
        // One deadline covers the whole call, so bytes that come in slowly do not extend the wait.
        // On time-out the caller gets what has arrived, possibly nothing.
        const auto deadline = Clock::now() + timeout;
        while (m_buffer.size() < count && Clock::now() < deadline && !m_ended) {
            pollfd in{m_fd, POLLIN, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // The deadline can pass between the loop's check and this line, and poll takes a
            // negative time-out as "wait for ever", hence the floor of 0. A time-out or an
            // interrupted poll goes back to the loop condition.
            if (::poll(&in, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0)
                continue;
            char chunk[256];
            const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            if (n > 0) {
                // One read may bring more than was asked for, such as several frames at once; the
                // surplus stays in m_buffer for the next call.
                m_buffer.append(chunk, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                // A hang-up wakes poll even with no data, and the read then gives 0 or a lasting
                // error. EAGAIN and EINTR only mean "try again". The flag is never reset, so later
                // calls return just what is still buffered.
                m_ended = true;  // the cable was pulled
            }
        }
        const std::string got = m_buffer.substr(0, std::min(count, m_buffer.size()));
        m_buffer.erase(0, got.size());
        return got;
    }
    // The next `frames` frames, each up to and including its LF CR.
    std::vector<std::string> frames(std::size_t frames, std::chrono::milliseconds timeout = 5s) {
        // Bytes are taken one at a time so that nothing after the last wanted frame is consumed.
        // An unfinished frame is lost at the deadline: its bytes have left m_buffer and `current`
        // is local. Fewer frames than asked for means time-out or hang-up, so callers compare the
        // whole vector or its size.
        std::vector<std::string> out;
        const auto deadline = Clock::now() + timeout;
        std::string current;
        while (out.size() < frames && Clock::now() < deadline) {
            current += read(
                1, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
            if (current.size() >= 2 && current.ends_with(kEnd)) {
                out.push_back(current);
                current.clear();
            }
            if (m_ended) break;
        }
        return out;
    }
    bool ended() const { return m_ended; }

private:
    int m_fd = -1;
    std::string m_buffer;
    bool m_ended = false;
};

class SimulatedDeviceTest : public ::testing::Test {
protected:
    // The short motor schedule keeps the test quick: two passes of 3 samples and a peak make 8
    // frames, 5 ms apart, about 40 ms in all. The directory belongs to the fixture, so it outlives
    // the devices made in the test bodies.
    Options options() const {
        Options o;
        o.name = "unit";
        o.dir = m_dir.path();
        o.motorSamplePeriod = 5ms;
        o.motorSamplesPerPass = 3;
        return o;
    }
    test::TempDir m_dir;
};

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

TEST_F(SimulatedDeviceTest, PublishesTheSlaveUnderTheProductWordAndAnswersTheCommandTable) {
    SimulatedDevice device(options());
    EXPECT_EQ(device.portPath(), (m_dir.path() / "cu.Vornix-unit").string());
    EXPECT_EQ(std::filesystem::read_symlink(device.portPath()).string(), device.slavePath());
    device.setBatteryRaw(1332);
    device.setReed(1);
    device.setIR(512);

    ToolPort port(device.portPath());
    ASSERT_TRUE(port.isOpen());
    const struct {
        const char* request;
        const char* answer;
    } table[] = {
        {"B", "b,1.2\n\r"},    {"V", "v,1332\n\r"},       {"O", "o,1\n\r"},
        {"N", "IR: 512\n\r"},  {"S150", "s,150\n\r"},     {"C70000", "c,4464\n\r"},
        {"I0", "i,0\n\r"},     {"R65535", "r,65535\n\r"}, {"L7", "l,7\n\r"},
        {"T120", "t,120\n\r"},
    };
    for (const auto& row : table) {
        port.request(row.request);
        EXPECT_EQ(port.frames(1), std::vector<std::string>{row.answer}) << row.request;
    }
    // The fields stand in the order C, I, R, L, S, T. C70000 is kept in 16 bits: 70000 - 65536 =
    // 4464.
    EXPECT_EQ(device.settings(), (Settings{4464, 0, 65535, 7, 150, 120}));

    // An unknown letter and a save without digits go unanswered, as on the device.
    port.request("X");
    port.request("S");
    EXPECT_EQ(port.read(1, 200ms), "");

    // The record holds the bytes exactly as written, terminator included.
    const auto save = device.waitForRequest('S');
    // Two requests with this letter were sent, S150 and the bare S; the earliest one is expected
    // here.
    ASSERT_TRUE(save);
    EXPECT_EQ(save->bytes, "S150\n\r");
    EXPECT_EQ(save->text(), "S150");
    // The two unanswered requests are recorded as well: 10 from the table plus 2 make 12.
    EXPECT_EQ(device.received().size(), std::size(table) + 2);
    device.clearReceived();
    EXPECT_TRUE(device.received().empty());
    // A B was sent earlier, so this also shows that cleared requests no longer satisfy a wait.
    EXPECT_FALSE(device.waitForRequest('B', 50ms));
}

TEST_F(SimulatedDeviceTest, SettingsReadAnswersSixFramesInTheConfiguredOrder) {
    SimulatedDevice device(options());
    ToolPort port(device.portPath());
    port.request("G");
    // The default order is shuffled on purpose; values are the defaults 250 40 3 2 80 90.
    EXPECT_EQ(port.frames(6), (std::vector<std::string>{"s,80\n\r", "l,2\n\r", "c,250\n\r",
                                                        "t,90\n\r", "i,40\n\r", "r,3\n\r"}));

    device.setSettingsOrder("cirls");  // one setting left out
    port.request("S99");
    port.request("G");
    // Six frames again, but the first is the echo of S99 and only five belong to the settings
    // read, whose last one already carries the new value.
    EXPECT_EQ(port.frames(6, 1s), (std::vector<std::string>{"s,99\n\r", "c,250\n\r", "i,40\n\r",
                                                            "r,3\n\r", "l,2\n\r", "s,99\n\r"}));
}

TEST_F(SimulatedDeviceTest, SimulatedReadingsAreRealistic) {
    SimulatedDevice device(options());
    ToolPort port(device.portPath());
    port.request("V");
    const auto battery = port.frames(1);
    ASSERT_EQ(battery.size(), 1u);
    // No reading is fixed in this test, so the value comes from the simulation; substr(2) skips
    // "v,".
    const int raw = std::stoi(battery[0].substr(2));
    EXPECT_GE(raw, 1200);  // about 12 V at 1/111 V per step
    EXPECT_LE(raw, 1332);
    std::set<std::string> infraRed;
    for (int i = 0; i < 4; ++i) {
        port.request("N");
        const auto frame = port.frames(1);
        ASSERT_EQ(frame.size(), 1u);
        EXPECT_TRUE(frame[0].starts_with("IR: "));
        infraRed.insert(frame[0]);
    }
    // The set drops duplicates, so more than one entry proves that the reading moves between
    // requests.
    EXPECT_GT(infraRed.size(), 1u);
}

TEST(RepliesTest, FaultsChangeTheFrameAsDocumented) {
    const struct {
        Fault fault;
        const char* battery;
        const char* infraRed;
    } table[] = {
        {Fault::None, "v,1332\n\r", "IR: 512\n\r"},
        {Fault::WrongLetter, "b,1332\n\r", "n,512\n\r"},
        {Fault::NoSeparator, "v1332\n\r", "IR512\n\r"},
        {Fault::SwappedTerminator, "v,1332\r\n", "IR: 512\r\n"},
        {Fault::NoContent, "v,\n\r", "IR: \n\r"},
        {Fault::NonNumeric, "v,abc\n\r", "IR: abc\n\r"},
        {Fault::WrongEcho, "v,1333\n\r", "IR: 513\n\r"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(replyFrame('v', 1332, row.fault), row.battery);
        EXPECT_EQ(irReplyFrame(512, row.fault), row.infraRed);
    }
    // The wrong echo is the value plus one within 16 bits, so 65535 wraps to 0. A text such as the
    // revision cannot be counted up and stays as it is.
    EXPECT_EQ(replyFrame('s', 65535, Fault::WrongEcho), "s,0\n\r");
    EXPECT_EQ(replyFrame('b', "1.2", false, Fault::WrongEcho), "b,1.2\n\r");
    // The substitute letter must differ from the right one: v becomes b, and b becomes v.
    EXPECT_EQ(replyFrame('v', 1, Fault::WrongLetter).front(), 'b');
    EXPECT_EQ(replyFrame('b', "1.2", false, Fault::WrongLetter).front(), 'v');
}

TEST_F(SimulatedDeviceTest, InjectedFaultsReachTheWire) {
    SimulatedDevice device(options());
    device.setBatteryRaw(1332);
    ToolPort port(device.portPath());

    device.setFault('S', Fault::WrongEcho);
    port.request("S80");
    EXPECT_EQ(port.frames(1), std::vector<std::string>{"s,81\n\r"});
    EXPECT_EQ(device.settings().motorSpeed, 80);  // stored as sent, echoed wrong

    device.setSilentFor("VB");
    port.request("V");
    port.request("B");
    EXPECT_EQ(port.read(1, 300ms), "");
    // This replaces the silence for V only; B stays silent until clearFaults().
    device.setFault('V', Fault::SwappedTerminator);
    port.request("V");
    // Read by count, 8 bytes, because frames() would wait in vain for LF CR.
    EXPECT_EQ(port.read(8), "v,1332\r\n");

    device.clearFaults();
    device.setTrickle(3ms);
    port.request("B");
    EXPECT_EQ(port.frames(1), std::vector<std::string>{"b,1.2\n\r"});

    device.setTrickle(0ms);
    device.setReplyDelay(300ms);
    port.request("V");
    // Both reads belong to the one request: nothing after 100 ms, then the whole answer once the
    // 300 ms are over.
    EXPECT_EQ(port.read(1, 100ms), "");  // not before the delay (generous: 300 ms asked)
    EXPECT_EQ(port.frames(1), std::vector<std::string>{"v,1332\n\r"});

    device.setReplyDelay(0ms);
    EXPECT_TRUE(device.sendFrame("IMEAS: 7"));
    // sendRaw adds no terminator, unlike sendFrame: 8 + 2 bytes and then 8 make the 18 read below.
    // The escape \x01 ends only because g is no hex digit; a text starting with a to f would be
    // drawn into it.
    EXPECT_TRUE(device.sendRaw(std::string("\x01garbage", 8)));
    EXPECT_EQ(port.read(18), std::string("IMEAS: 7\n\r") + "\x01garbage");
}

TEST_F(SimulatedDeviceTest, MotorTestSendsTwoPassesOfSamplesEachEndedByItsPeak) {
    SimulatedDevice device(options());
    ToolPort port(device.portPath());
    port.request("M");
    const auto frames = port.frames(8);
    ASSERT_EQ(frames.size(), 8u);
    for (int pass = 0; pass < 2; ++pass) {
        int peak = 0;
        for (int i = 0; i < 3; ++i) {
            // Each pass takes four places: samples at 0 to 2 and the peak at 3, then samples at 4
            // to 6 and the peak at 7.
            const auto& frame = frames[static_cast<std::size_t>(pass * 4 + i)];
            ASSERT_TRUE(frame.starts_with("IMEAS: ")) << frame;
            peak = std::max(peak, std::stoi(frame.substr(7)));
        }
        EXPECT_EQ(frames[static_cast<std::size_t>(pass * 4 + 3)],
                  "MX:" + std::to_string(peak) + kEnd);
    }
    EXPECT_EQ(port.read(1, 100ms), "");  // the test is over
}

TEST_F(SimulatedDeviceTest, SaveAndExitSavesAndGoesQuietUntilThePortIsOpenedAgain) {
    Options o = options();
    o.stateFile = m_dir.path() / "state.json";
    { std::ofstream(*o.stateFile) << R"({"currThreshold": 300, "motorSpeed": 70})"; }
    SimulatedDevice device(o);
    // Settings that the state file leaves out keep their defaults: only 300 and 70 come from the
    // file.
    EXPECT_EQ(device.settings(), (Settings{300, 40, 3, 2, 70, 90}));
    {
        ToolPort port(device.portPath());
        port.request("T45");
        EXPECT_EQ(port.frames(1), std::vector<std::string>{"t,45\n\r"});
        port.request("Z");
        ASSERT_TRUE(device.waitForRequest('Z'));
        // Z gets no answer, and its arrival in the record does not yet mean it was carried out, so
        // the test polls the mode before sending B.
        ASSERT_TRUE(test::waitFor([&] { return !device.inConfiguration(); }));
        port.request("B");
        EXPECT_EQ(port.read(1, 300ms), "");  // left configuration mode
    }
    EXPECT_EQ(device.saveCount(), 1);
    std::ifstream in(*o.stateFile);
    const auto saved = nlohmann::json::parse(in);
    EXPECT_EQ(saved["currThreshold"], 300);
    EXPECT_EQ(saved["cycleTimeoutMins"], 45);

    // The tool closed the port above; opening it again finds the device in configuration mode.
    ASSERT_TRUE(test::waitFor([&] {
        // The device may notice the close a little later, so an early attempt can go unanswered.
        // Each attempt closes its port on leaving, which gives the device a fresh close and open.
        ToolPort again(device.portPath());
        again.request("B");
        return again.frames(1, 200ms) == std::vector<std::string>{"b,1.2\n\r"};
    }));
    EXPECT_TRUE(device.inConfiguration());

    // And by call, without closing the port.
    ToolPort port(device.portPath());
    port.request("Z");
    ASSERT_TRUE(test::waitFor([&] { return !device.inConfiguration(); }));
    device.reenterConfiguration();
    port.request("B");
    EXPECT_EQ(port.frames(1), std::vector<std::string>{"b,1.2\n\r"});
}

TEST_F(SimulatedDeviceTest, ExclusiveModeEndsWhenTheToolClosesThePort) {
    SimulatedDevice device(options());
    // 1 while the port is exclusive: a second open is refused (EBUSY) unless we are root.
    const auto exclusive = [&] {
        const int fd = ::open(device.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        // For root the open succeeds despite the exclusive mode, so the flag itself is read below.
        // Any other error gives -1, which matches neither expectation.
        if (fd < 0) return errno == EBUSY ? 1 : -1;
        int on = -1;
        ::ioctl(fd, TIOCGEXCL, &on);
        ::close(fd);
        return on;
    };
    {
        ToolPort port(device.portPath());
        // The exclusive mode belongs to the terminal, not to this descriptor, and the terminal
        // lives on while the device holds its own end. Closing the port is therefore not enough to
        // clear it.
        ASSERT_EQ(::ioctl(port.fd(), TIOCEXCL), 0);
        EXPECT_EQ(exclusive(), 1);
    }
    // Otherwise a tool that is not root could never open the port a second time.
    EXPECT_TRUE(test::waitFor([&] { return exclusive() == 0; }));
}

TEST_F(SimulatedDeviceTest, UnplugMakesThePathVanishAndReplugRestoresIt) {
    SimulatedDevice device(options());
    const std::string link = device.portPath();
    const std::string firstSlave = device.slavePath();
    ToolPort port(link);
    ASSERT_TRUE(port.isOpen());

    device.unplug();
    EXPECT_FALSE(device.isPlugged());
    // is_symlink looks at the link itself; a check that follows links would also pass with a
    // dangling link left behind.
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_FALSE(exists(firstSlave));
    EXPECT_EQ(port.read(1, 2s), "");
    EXPECT_TRUE(port.ended());  // the tool's descriptor sees the cable go
    EXPECT_FALSE(device.sendFrame("b,1"));
    device.unplug();  // twice is harmless

    device.replug();
    ASSERT_TRUE(device.isPlugged());
    EXPECT_EQ(device.portPath(), link);
    // The new pty may have another slave name, so the link is compared with the current
    // slavePath(), not with firstSlave. The old descriptor stays dead, and the tool has to open
    // the path again.
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), device.slavePath());
    ToolPort again(link);
    ASSERT_TRUE(again.isOpen());
    again.request("B");
    EXPECT_EQ(again.frames(1), std::vector<std::string>{"b,1.2\n\r"});
}

TEST_F(SimulatedDeviceTest, DestructionRemovesTheLink) {
    std::string link;
    {
        SimulatedDevice device(options());
        link = device.portPath();
        // Without this check the one after the block would also pass if the link had never been
        // made.
        EXPECT_TRUE(std::filesystem::is_symlink(link));
    }
    EXPECT_FALSE(std::filesystem::is_symlink(link));
}

}  // namespace
}  // namespace vornix::sim
