// The window after the loss of a connected device: it says that it waits and keeps looking
// until the device is back, without searching while no port is there; the device that answers
// again is identified and its settings read as at a first connect, and another firmware
// revision is said. Stop ends the wait and nothing runs on.
#include <cstdlib>

#include "common/WindowHarness.h"
#include "ui/DeviceReturnWaiter.h"

namespace vornix::test {
namespace {

bool waiting(WindowHarness& h) {
    return h.text("statusLabel") == QString::fromUtf8(MasterViewController::DEVICE_LOST_TEXT);
}

// Past the core's own search (two passes): the window waits by itself, no scan runs.
bool waitingByItself(WindowHarness& h) {
    return waiting(h) && h.controller().deviceManager() == nullptr &&
           h.controller().returnWaiter().isWaiting();
}

bool connectedAndIdle(WindowHarness& h) {
    const auto mngr = h.controller().deviceManager();
    return h.text("statusLabel") == "Connected" && mngr &&
           mngr->getConnectionState() == Connected && !h.controller().isDeviceJobRunning();
}

enum class Loss { Unplugged, Hung };

// Has inotify refuse every port folder its watch, as at the user's watch limit, while it lives.
class FoldersUnwatchable {
public:
    explicit FoldersUnwatchable(bool on) : m_on(on) {
        if (m_on) ::setenv("VORNIX_TEST_NO_FOLDER_WATCH", "1", 1);
    }
    ~FoldersUnwatchable() {
        if (m_on) ::unsetenv("VORNIX_TEST_NO_FOLDER_WATCH");
    }
    FoldersUnwatchable(const FoldersUnwatchable&) = delete;
    FoldersUnwatchable& operator=(const FoldersUnwatchable&) = delete;

private:
    bool m_on;
};

TEST(Return, TheWindowWaitsForTheLostDeviceAndReadsItsSettingsWhenItIsBack) {
    const struct {
        const char* name;
        Loss loss;
        const char* revisionBack;
        const char* statusLine;
        const char* revisionShown;
        // inotify refuses the port folders their watch: while no port is there, the look at
        // the scan's pace is all that can find the device again.
        bool unwatchable = false;
    } cases[] = {
        {"unplugged, back with the same firmware", Loss::Unplugged, "1.2",
         "Device back. Settings read from the device", "Rev. 1.2"},
        {"unplugged, back with another firmware", Loss::Unplugged, "2.0",
         "Device back. Firmware revision changed: 1.2 → 2.0. Settings read from the device",
         "Rev. 2.0 (was 1.2)"},
        // The port stays: it is tried again at the scan's pace until the device answers.
        {"hung, answers again", Loss::Hung, "1.2", "Device back. Settings read from the device",
         "Rev. 1.2"},
        {"unplugged while the port folders cannot be watched", Loss::Unplugged, "1.2",
         "Device back. Settings read from the device", "Rev. 1.2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FoldersUnwatchable unwatchable(c.unwatchable);
        WindowHarness h;
        ASSERT_TRUE(h.connect());
        if (c.loss == Loss::Unplugged)
            h.device().unplug();
        else
            h.device().setMuted(true);

        ASSERT_TRUE(h.pumpUntil([&] { return waiting(h); }, 20s))
            << h.text("statusLabel").toStdString();
        EXPECT_EQ(h.text("connectButton"), "Stop");
        EXPECT_TRUE(h.enabled("connectButton"));
        EXPECT_FALSE(h.enabled("updateBasicButton"));
        EXPECT_EQ(h.text("revisionLabel"), "Rev. 1.2") << "as last read";
        EXPECT_FALSE(h.enabled("revisionLabel"));
        ASSERT_TRUE(h.pumpUntil([&] { return waitingByItself(h); }, 30s))
            << "the core's search ends after its two passes";
        if (c.loss == Loss::Unplugged) {
            // No port, no search: only a port entry that appears starts one, however often the
            // wait looks again.
            h.pumpFor(testTiming().returnRetry * 5 / 2);
            EXPECT_EQ(h.controller().deviceManager(), nullptr) << "searched without a port";
        }

        // What the device holds when it is back is read afresh.
        h.device().setSettings({250, 40, 7, 5, 80, 150});
        h.device().setRevision(c.revisionBack);
        h.device().clearReceived();
        if (c.loss == Loss::Unplugged)
            h.device().replug();
        else
            h.device().setMuted(false);

        ASSERT_TRUE(h.pumpUntil(
            [&] {
                return connectedAndIdle(h) && h.statusLine() == QString::fromUtf8(c.statusLine);
            },
            40s))
            << h.text("statusLabel").toStdString() << " / " << h.statusLine().toStdString()
            << " / awaiting " << h.controller().isAwaitingReturn() << ", wake armed "
            << h.controller().returnWaiter().isWaiting() << ", searching "
            << (h.controller().deviceManager() != nullptr);
        EXPECT_EQ(h.text("revisionLabel"), QString::fromUtf8(c.revisionShown));
        EXPECT_EQ(h.text("connectButton"), "Save & Exit");
        EXPECT_EQ(h.text("clockWiseBasicTextField"), "7");
        EXPECT_EQ(h.text("counterClockWiseBasicTextField"), "5");
        EXPECT_EQ(h.text("waitTimeHoursBasicTextField"), "2");
        EXPECT_EQ(h.text("waitTimeMinutesBasicTextField"), "30");
        EXPECT_TRUE(h.enabled("updateBasicButton"));
        // As at a first connect: identified (B, perhaps after unanswered tries), then one read.
        const std::vector<std::string> requests = h.requestsBesideKeepAlive();
        ASSERT_GE(requests.size(), 2u);
        EXPECT_EQ(requests.back(), "G");
        for (std::size_t i = 0; i + 1 < requests.size(); ++i) EXPECT_EQ(requests[i], "B");
        EXPECT_FALSE(h.controller().isAwaitingReturn());
        EXPECT_FALSE(h.controller().returnWaiter().isWatching());
    }
}

TEST(Return, StopEndsTheWaitAndNothingRunsOn) {
    const struct {
        const char* name;
        bool pastTheCoresSearch;
    } cases[] = {
        {"during the core's search", false},
        {"while the window waits by itself", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowHarness h;
        ASSERT_TRUE(h.connect());
        const std::weak_ptr<DeviceManager> lost = h.controller().deviceManager();
        h.device().unplug();
        ASSERT_TRUE(h.pumpUntil([&] { return waiting(h); }, 20s));
        if (c.pastTheCoresSearch) {
            ASSERT_TRUE(h.pumpUntil([&] { return waitingByItself(h); }, 30s));
        }

        h.click("connectButton");
        ASSERT_TRUE(h.pumpUntil(
            [&] {
                return h.text("statusLabel") == "Disconnected" && h.text("connectButton") == "Open";
            },
            10s))
            << h.text("statusLabel").toStdString();
        EXPECT_TRUE(h.enabled("connectButton"));
        EXPECT_FALSE(h.controller().isAwaitingReturn());
        EXPECT_FALSE(h.controller().returnWaiter().isWatching());
        EXPECT_EQ(h.controller().deviceManager(), nullptr);
        if (const auto mngr = lost.lock()) {
            EXPECT_TRUE(mngr->waitUntilStopped(10s));
        }

        // The device comes back: nobody asks for it.
        h.device().clearReceived();
        h.device().replug();
        h.pumpFor(testTiming().returnRetry * 3);  // past the time a wait would look again
        EXPECT_EQ(h.text("statusLabel"), "Disconnected");
        EXPECT_EQ(h.controller().deviceManager(), nullptr);
        EXPECT_TRUE(h.device().received().empty()) << h.device().received().front().text();
    }
}

}  // namespace
}  // namespace vornix::test
