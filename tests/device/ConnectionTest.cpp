// Commands go only to the identified device: each connection has a number, an operation bound
// to one fails at once once it has ended, and nothing is sent while the scan loop holds no
// identified device (during Scanning a port being tried is not the device). The window's
// handler of Connected reads the settings inside the delivery: that must work.
#include <atomic>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "common/DeviceTest.h"
#include "common/PtyPair.h"

namespace vornix::test {
namespace {

namespace fs = std::filesystem;

// Every operation that talks to the device, bound to `connection`; true when it succeeded.
std::vector<std::pair<const char*, std::function<bool(DeviceManager&, std::uint64_t)>>>
everyOperation() {
    return {
        {"readRevision",
         [](DeviceManager& d, std::uint64_t c) { return d.readRevision(c).has_value(); }},
        {"readVBatt", [](DeviceManager& d, std::uint64_t c) { return d.readVBatt(c).has_value(); }},
        {"readSettings",
         [](DeviceManager& d, std::uint64_t c) { return d.readSettings(c).has_value(); }},
        {"saveCurrentLimit",
         [](DeviceManager& d, std::uint64_t c) { return d.saveCurrentLimit(251, c); }},
        {"saveIR", [](DeviceManager& d, std::uint64_t c) { return d.saveIR(41, c); }},
        {"savePositiveRotation",
         [](DeviceManager& d, std::uint64_t c) { return d.savePositiveRotation(4, c); }},
        {"saveNegativeRotation",
         [](DeviceManager& d, std::uint64_t c) { return d.saveNegativeRotation(3, c); }},
        {"saveMotorSpeed",
         [](DeviceManager& d, std::uint64_t c) { return d.saveMotorSpeed(81, c); }},
        {"saveCycleTimeout",
         [](DeviceManager& d, std::uint64_t c) { return d.saveCycleTimeout(91, c); }},
        {"readReedSensor",
         [](DeviceManager& d, std::uint64_t c) { return d.readReedSensor(c).has_value(); }},
        {"readIR", [](DeviceManager& d, std::uint64_t c) { return d.readIR(c).has_value(); }},
        {"startMotorMonitoring",
         [](DeviceManager& d, std::uint64_t c) { return d.startMotorMonitoring(c); }},
        {"saveAndExit", [](DeviceManager& d, std::uint64_t c) { return d.saveAndExit(c); }},
    };
}

class Connection : public DeviceTest {};

TEST_F(Connection, AnOperationBoundToAnEndedConnectionFailsAtOnce) {
    connect();
    const std::uint64_t first = m_device->getConnectionNumber();
    EXPECT_EQ(first, 1u);

    const auto lost = Clock::now();
    m_sim->unplug();
    m_device->enableKeepaliveCheck(true);
    ASSERT_TRUE(m_events.waitState(Scanning, 10s, lost));
    m_sim->replug();
    ASSERT_TRUE(m_events.waitSettledConnection(15s, lost));
    m_device->enableKeepaliveCheck(false);
    EXPECT_EQ(m_device->getConnectionNumber(), first + 1);
    m_sim->clearReceived();

    for (const auto& [name, operation] : everyOperation()) {
        SCOPED_TRACE(name);
        m_log.clear();
        const auto start = Clock::now();
        EXPECT_FALSE(operation(*m_device, first));
        EXPECT_LT(msBetween(start, Clock::now()), 200.0);
        EXPECT_EQ(m_log.count("Connection 1 has ended"), 1u);
    }
    EXPECT_TRUE(m_sim->received().empty())
        << "a request of the ended connection reached the device";
    // The connection held now, by its number or as 0.
    EXPECT_TRUE(m_device->saveMotorSpeed(81, first + 1));
    EXPECT_TRUE(m_device->saveMotorSpeed(82));
    EXPECT_EQ(m_sim->settings().motorSpeed, 82);
}

// A port that opens but stays silent is being tried: the user's requests must not go to it.
// A handler of Connected that throws ends the connection it was told of: nothing goes out on it
// (a save sent and logged a success while no keep-alive runs), Scanning follows at once with the
// port closed, and the device is found again as after a loss.
TEST_F(Connection, AnExceptionFromAHandlerOfConnectedEndsThatConnection) {
    std::atomic<int> connectedSeen{0};
    int observer = 0;
    const auto token = EventCenter::defaultCenter().addObserver(
        &observer, ConnStateChangedEvent, [&](const Event& event) {
            if (stateFromNumber(event.payload.intValue("state")) == Connected &&
                connectedSeen++ == 0)
                throw std::runtime_error("handler failed at Connected");
        });
    start();
    ASSERT_TRUE(waitFor([&] { return m_log.contains("handler failed at Connected"); }));
    EXPECT_FALSE(m_device->saveMotorSpeed(81, 1));
    EXPECT_FALSE(m_device->saveMotorSpeed(81));
    EXPECT_FALSE(m_log.contains("SaveMotorSpeed: Success"));
    EXPECT_EQ(m_events.states(), (std::vector<ConnectionState>{Scanning, Connected, Scanning}));

    ASSERT_TRUE(waitFor([&] { return m_device->getConnectionNumber() == 2; }));
    ASSERT_TRUE(m_events.waitSettledConnection(15s, *m_events.stateAt(Connected) + 1ms));
    m_device->enableKeepaliveCheck(false);
    EXPECT_TRUE(m_device->saveMotorSpeed(81));
    std::size_t saves = 0;
    for (const auto& frame : m_sim->received()) saves += frame.letter() == 'S';
    EXPECT_EQ(saves, 1u) << "only the save on the connection found again went out";
}

TEST_F(Connection, NothingIsSentWhileAPortIsBeingTried) {
    PtyPair silent;
    fs::create_symlink(silent.path(), m_dir.path() / "cu.Vornix-a-silent");  // sorts first
    m_device = DeviceManager::create();
    EXPECT_EQ(silent.readFromTool(3, 3s), "B\n\r");  // its identification is under way
    for (const auto& [name, operation] : everyOperation()) {
        SCOPED_TRACE(name);
        m_log.clear();
        EXPECT_FALSE(operation(*m_device, 0));
        EXPECT_EQ(m_log.count(" : No identified device"), 1u);
    }
    EXPECT_EQ(silent.readFromTool(1, 300ms), "") << "a request reached the port being tried";
    ASSERT_TRUE(m_events.waitSettledConnection(15s));
    EXPECT_EQ(m_device->getSerialManager()->getPort(), m_sim->portPath());
}

// Inside the delivery of Connected the connection is already held: the window reads the
// settings there, and a handler sees the new connection's number.
TEST_F(Connection, TheConnectedHandlerReadsTheSettingsInsideTheDelivery) {
    std::atomic<DeviceManager*> device{nullptr};
    std::mutex mutex;  // guards the two results (the handler runs on the scan thread)
    std::optional<SettingsData> settings;
    std::uint64_t number = 0;
    int observer = 0;
    auto observerToken = EventCenter::defaultCenter().addObserver(
        &observer, ConnStateChangedEvent, [&](const Event& e) {
            if (stateFromNumber(e.payload.intValue("state")) != Connected) return;
            waitFor([&] { return device.load() != nullptr; }, 5s);
            DeviceManager* d = device.load();
            if (d == nullptr) return;
            auto read = d->readSettings();
            std::lock_guard lock(mutex);
            settings = std::move(read);
            number = d->getConnectionNumber();
        });
    m_device = DeviceManager::create(std::nullopt, m_timing);
    device = m_device.get();
    EXPECT_TRUE(m_events.waitSettledConnection());
    observerToken.reset();
    std::lock_guard lock(mutex);
    EXPECT_EQ(settings, SettingsData(250, 40, 3, 2, 80, 90));
    EXPECT_EQ(number, 1u);
}

}  // namespace
}  // namespace vornix::test
