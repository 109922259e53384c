// The scan report: every candidate of the last pass with its outcome, entries that cannot hold
// a device passed without the pause, the product word matched in the entry's own name, and the
// scan's end after exactly two passes without a device.
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/ChildProcess.h"
#include "common/DeviceTest.h"
#include "common/PtyPair.h"
#include "link/PortDiagnostics.h"

namespace vornix::test {
namespace {

namespace fs = std::filesystem;

std::string ownCommand() {
    std::ifstream in("/proc/self/comm");
    std::string command;
    std::getline(in, command);
    return command;
}

// A descriptor on the pty slave with the advisory lock the driver takes: the port is busy.
class PortHolderLock {
public:
    explicit PortHolderLock(const std::string& path)
        : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        if (m_fd == -1 || ::flock(m_fd, LOCK_EX | LOCK_NB) != 0)
            throw std::runtime_error("cannot hold " + path);
    }
    ~PortHolderLock() { ::close(m_fd); }
    PortHolderLock(const PortHolderLock&) = delete;
    PortHolderLock& operator=(const PortHolderLock&) = delete;

private:
    int m_fd;
};

class ScanReportTest : public DeviceTest {
protected:
    // No stand-in of its own in the port folder: only what the test puts there.
    ScanReportTest() { m_sim = std::make_unique<sim::SimulatedDevice>(sim::Options{}); }
    fs::path entry(const std::string& name) const { return m_dir.path() / name; }
};

TEST_F(ScanReportTest, SaysWhyEachCandidateHeldNoDevice) {
    PtyPair silent, held;
    const PortHolderLock lock(held.path());
    fs::create_symlink(m_dir.path() / "gone", entry("cu.Vornix-a-dangling"));
    std::ofstream(entry("cu.Vornix-b-file")) << "not a port\n";
    fs::create_symlink("/dev/null", entry("cu.Vornix-c-null"));
    fs::create_symlink(held.path(), entry("cu.Vornix-d-busy"));
    fs::create_symlink(silent.path(), entry("cu.Vornix-e-silent"));
    // A folder named after the product makes none of its files a candidate.
    TempDir named;
    const fs::path folder = named.path() / "Vornix-x";
    fs::create_directory(folder);
    std::ofstream(folder / "notes.txt") << "hello\n";
    ::setenv("VORNIX_PORT_DIRS", (m_dir.path().string() + ":" + folder.string()).c_str(), 1);

    m_device = DeviceManager::create(std::nullopt, m_timing);
    ASSERT_TRUE(m_device->waitUntilStopped(15s));
    const ScanReport report = m_device->getScanReport();
    const std::string pid = std::to_string(::getpid());
    const std::vector<std::string> expected = {
        entry("cu.Vornix-a-dangling").string() + " vanished",
        entry("cu.Vornix-b-file").string() + " not a terminal",
        entry("cu.Vornix-c-null").string() + " not a terminal",
        entry("cu.Vornix-d-busy").string() + " busy (held by PID " + pid + " " + ownCommand() + ")",
        entry("cu.Vornix-e-silent").string() + " silent",
    };
    std::vector<std::string> described;
    for (const auto& candidate : report) described.push_back(describeScanCandidate(candidate));
    EXPECT_EQ(described, expected);
    ASSERT_EQ(report.size(), expected.size());
    EXPECT_EQ(report[3].outcome, ScanOutcome::Busy);
    EXPECT_EQ(report[3].holderPid, ::getpid());

    // Each port never opened leaves, in each of the two passes, the error line of a failed
    // open and the reason at error level; the silent one opened and is no error.
    const auto errorLines = [&](const std::string& message) {
        std::size_t n = 0;
        for (const auto& line : m_log.lines()) {
            n += line.rfind("ERROR: ", 0) == 0 &&
                 line.find(" : " + message + "\n") != std::string::npos;
        }
        return n;
    };
    EXPECT_EQ(errorLines("Device didn't open"), 8u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(errorLines("SerialManager scan: " + expected[i]), i == 4 ? 0u : 2u)
            << expected[i];
    }

    // Only the silent port was written to, and the busy one never opened by the driver.
    EXPECT_EQ(silent.readFromTool(6, 1s), "B\n\rB\n\r");
    EXPECT_EQ(held.readFromTool(1, 100ms), "");
}

// A busy port names the process that holds its lock, not the first that merely has it open
// (here a sleeper that opened it earlier, and this test's own pty end).
TEST_F(ScanReportTest, ABusyPortNamesTheProcessHoldingItsLock) {
    PtyPair held;
    const ChildProcess opener({"/bin/sleep", "60"}, held.path());
    // Without a fork the locker becomes the sleeper, so that killing it leaves no orphan.
    const ChildProcess locker(
        {"/usr/bin/flock", "--exclusive", "--no-fork", held.path(), "/bin/sleep", "60"});
    ASSERT_GT(opener.pid(), 0);
    ASSERT_GT(locker.pid(), 0);
    ASSERT_TRUE(waitFor([&] { return !findLockHolders(held.path()).empty(); }));
    fs::create_symlink(held.path(), entry("cu.Vornix-busy"));

    m_device = DeviceManager::create(std::nullopt, m_timing);
    ASSERT_TRUE(m_device->waitUntilStopped(15s));
    const ScanReport report = m_device->getScanReport();
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].outcome, ScanOutcome::Busy);
    EXPECT_EQ(report[0].holderPid, locker.pid());
    EXPECT_EQ(report[0].holderCommand, "sleep");
}

// Twenty dangling links cost no pause each: the scan ends after its two passes' own pauses.
TEST_F(ScanReportTest, EntriesThatCannotHoldADeviceArePassedAtOnce) {
    for (int i = 0; i < 20; ++i) {
        fs::create_symlink(m_dir.path() / "gone", entry("cu.Vornix-" + std::to_string(i)));
    }
    std::ofstream(entry("cu.Vornix-file")) << "\n";
    const auto start = Clock::now();
    m_device = DeviceManager::create(std::nullopt, m_timing);
    ASSERT_TRUE(m_device->waitUntilStopped(30s));
    EXPECT_LE(msBetween(start, Clock::now()),
              2.0 * static_cast<double>(m_timing.scanPause.count()) + 1500.0)
        << "a pause per entry that cannot be a port";
    EXPECT_EQ(m_device->getScanReport().size(), 21u);
    EXPECT_EQ(m_events.states().back(), Disconnected);
}

// Two passes without a device end the scan: not one, not three.
TEST_F(ScanReportTest, GivesUpAfterExactlyTwoPasses) {
    PtyPair silent;
    fs::create_symlink(silent.path(), entry("cu.Vornix-silent"));
    m_device = DeviceManager::create(std::nullopt, m_timing);
    ASSERT_TRUE(m_device->waitUntilStopped(15s));
    EXPECT_EQ(silent.readFromTool(9, 1s), "B\n\rB\n\r") << "one revision read per pass";
    EXPECT_EQ(m_events.states(), (std::vector<ConnectionState>{Scanning, Disconnected}));
}

TEST(ScanCandidateText, DescribesEachOutcome) {
    auto candidate = [](ScanOutcome outcome) {
        ScanCandidate c;
        c.path = "/dev/ttyUSB0";
        c.outcome = outcome;
        return c;
    };
    ScanCandidate busy = candidate(ScanOutcome::Busy);
    busy.holderPid = 4242;
    busy.holderCommand = "minicom";
    ScanCandidate denied = candidate(ScanOutcome::PermissionDenied);
    denied.group = "dialout";
    ScanCandidate joined = denied;
    joined.userInGroup = true;
    ScanCandidate member = joined;
    member.groupActive = true;
    const std::pair<ScanCandidate, const char*> rows[] = {
        {busy, "/dev/ttyUSB0 busy (held by PID 4242 minicom)"},
        {candidate(ScanOutcome::Busy), "/dev/ttyUSB0 busy"},
        {denied, "/dev/ttyUSB0 permission denied (group dialout; you are not in it)"},
        {joined,
         "/dev/ttyUSB0 permission denied (group dialout; you joined it after logging in: log in "
         "again)"},
        {member, "/dev/ttyUSB0 permission denied (group dialout)"},
        {candidate(ScanOutcome::PermissionDenied), "/dev/ttyUSB0 permission denied"},
        {candidate(ScanOutcome::NotATerminal), "/dev/ttyUSB0 not a terminal"},
        {candidate(ScanOutcome::Silent), "/dev/ttyUSB0 silent"},
        {candidate(ScanOutcome::Vanished), "/dev/ttyUSB0 vanished"},
        {candidate(ScanOutcome::Connected), "/dev/ttyUSB0 connected"},
        {candidate(ScanOutcome::OpenFailed), "/dev/ttyUSB0 could not be opened"},
    };
    for (const auto& [c, text] : rows) EXPECT_EQ(describeScanCandidate(c), text);
}

TEST(PortDiagnostics, GroupOfTheNodeAndTheUsersPlaceInIt) {
    TempDir dir;
    const fs::path file = dir.path() / "node";
    std::ofstream(file) << "\n";
    const auto own = nodeGroup(file.string());
    ASSERT_TRUE(own.has_value());
    const group* mine = ::getgrgid(::getegid());
    EXPECT_EQ(own->name,
              mine != nullptr ? std::string(mine->gr_name) : std::to_string(::getegid()));
    EXPECT_TRUE(own->active);
    EXPECT_TRUE(own->userInGroup);
    EXPECT_FALSE(nodeGroup((dir.path() / "missing").string()).has_value());

    // A group this process is not in (only root may give a file away).
    if (::geteuid() == 0) {
        const gid_t other = 4242;
        ASSERT_EQ(::chown(file.c_str(), 0, other), 0);
        const auto foreign = nodeGroup(file.string());
        ASSERT_TRUE(foreign.has_value());
        EXPECT_FALSE(foreign->active);
        if (::getgrgid(other) == nullptr) {
            EXPECT_EQ(foreign->name, "4242");
        }
    }
}

TEST(PortDiagnostics, HoldersOfAPortFromProc) {
    PtyPair pair;  // this process holds the slave
    const auto holders = findPortHolders(pair.path());
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0].pid, ::getpid());
    EXPECT_EQ(holders[0].command, ownCommand());
    EXPECT_TRUE(findPortHolders("/nonexistent/port").empty());
}

}  // namespace
}  // namespace vornix::test
