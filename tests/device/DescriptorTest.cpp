// What the tool leaves to others: a program started while the tool is connected inherits no
// descriptor of ours (the port above all, whose lock would keep it busy after we close it), and
// bytes an earlier program left unread in the port are never taken for an answer.
#include <fcntl.h>

#include <filesystem>
#include <set>

#include "common/ChildProcess.h"
#include "common/DeviceTest.h"
#include "link/serial.h"

namespace vornix::test {
namespace {

namespace fs = std::filesystem;

// The descriptor numbers listed in /proc/<pid>/fd.
std::set<int> descriptorsOf(const std::string& pid) {
    std::set<int> numbers;
    std::error_code error;
    for (fs::directory_iterator it("/proc/" + pid + "/fd", error), end; !error && it != end;
         it.increment(error)) {
        numbers.insert(std::stoi(it->path().filename().string()));
    }
    return numbers;
}

// This process's descriptors that a child would inherit (no close-on-exec).
std::set<int> inheritable() {
    std::set<int> numbers;
    for (const int fd : descriptorsOf("self")) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0) numbers.insert(fd);
    }
    return numbers;
}

class Descriptors : public DeviceTest {};

TEST_F(Descriptors, AChildStartedWhileConnectedInheritsNothingOfOursAndThePortIsFreeAfterUs) {
    // Whatever the test runner handed down is not ours.
    const std::set<int> before = inheritable();
    connect(false);
    ASSERT_TRUE(m_device->readSettings().has_value());
    const ChildProcess child({"/bin/sleep", "60"});
    ASSERT_GT(child.pid(), 0);
    // The child has exec'd once its descriptors are those of /bin/sleep.
    const std::string pid = std::to_string(child.pid());
    ASSERT_TRUE(waitFor([&] {
        std::error_code error;
        return fs::read_symlink("/proc/" + pid + "/exe", error) != fs::path("/proc/self/exe") &&
               !error && fs::read_symlink("/proc/" + pid + "/exe", error).filename() == "sleep";
    }));
    for (const int fd : descriptorsOf(pid)) {
        if (fd <= 2 || before.count(fd) != 0) continue;
        std::error_code error;
        ADD_FAILURE() << "the child inherited descriptor " << fd << " ("
                      << fs::read_symlink("/proc/" + pid + "/fd/" + std::to_string(fd), error)
                      << ")";
    }

    const std::string port = m_sim->portPath();
    m_device->stop();
    ASSERT_TRUE(m_device->waitUntilStopped(10s));
    m_device.reset();
    // The child still runs, and the port opens again at once.
    EXPECT_TRUE(SerialPort::open(port)) << "the port is still held after the tool closed it";
}

// Bytes waiting in the port when the tool opens it came from an earlier program: the revision is
// the device's own, never what was waiting.
TEST_F(Descriptors, BytesLeftInThePortAreNotTakenForAnswers) {
    m_sim->setRevision("2.0");
    ASSERT_TRUE(m_sim->sendRaw("b,9.9\n\rv,1\n\r"));
    connect(false);
    const auto revisions = m_events.all(ReadRevisionEvent);
    ASSERT_FALSE(revisions.empty());
    for (const auto& r : revisions) EXPECT_EQ(r.payload.stringValue("rev"), "2.0");
    for (const auto& r : m_events.all(ReadVBattEvent)) EXPECT_NE(r.payload.intValue("vbatt"), 1);
}

}  // namespace
}  // namespace vornix::test
