// The port folder watcher against a real folder tree: entries that appear and go, folders that
// do not exist yet or are removed and made again, hidden names, renames into the folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/TestSupport.h"
#include "link/PortFolderWatcher.h"
#include "link/PortFolders.h"

namespace vornix::test {
namespace {

namespace fs = std::filesystem;

// Collects changes until `expected` have come (or a generous deadline passed).
std::vector<PortChange> collect(PortFolderWatcher& watcher, std::size_t expected) {
    std::vector<PortChange> changes;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (changes.size() < expected && std::chrono::steady_clock::now() < deadline) {
        const auto more = watcher.waitForChanges(500ms);
        changes.insert(changes.end(), more.begin(), more.end());
    }
    return changes;
}

void touchLink(const fs::path& link) { fs::create_symlink("/dev/null", link); }

TEST(PortFolderWatcher, ReportsEntriesThatAppearAndGoButNotThoseAlreadyThere) {
    TempDir dir;
    touchLink(dir.path() / "cu.Vornix-before");
    PortFolderWatcher watcher({dir.path().string()});
    ASSERT_TRUE(watcher.isWatching());
    EXPECT_EQ(watcher.presentEntries(),
              std::vector<std::string>{(dir.path() / "cu.Vornix-before").string()});
    EXPECT_TRUE(watcher.takeChanges().empty());

    const auto a = (dir.path() / "cu.Vornix-a").string();
    const auto b = (dir.path() / "cu.Vornix-b").string();
    touchLink(dir.path() / ".#cu.Vornix-btmp");  // udev's hidden first name, then renamed
    touchLink(a);
    fs::rename(dir.path() / ".#cu.Vornix-btmp", b);
    fs::remove(a);
    EXPECT_EQ(collect(watcher, 3), (std::vector<PortChange>{{a, true}, {b, true}, {a, false}}));
    EXPECT_EQ(watcher.presentEntries(),
              (std::vector<std::string>{b, (dir.path() / "cu.Vornix-before").string()}));
}

TEST(PortFolderWatcher, TakesUpAFolderMadeLaterAndFollowsItsRemovalAndReturn) {
    TempDir dir;
    const fs::path ports = dir.path() / "serial" / "by-id";
    const auto port = (ports / "usb-Vornix_1").string();
    PortFolderWatcher watcher({ports.string()});
    EXPECT_TRUE(watcher.presentEntries().empty());

    // The folders and the link made in one go: the link may come before the folder's watch.
    fs::create_directories(ports);
    touchLink(port);
    EXPECT_EQ(collect(watcher, 1), (std::vector<PortChange>{{port, true}}));

    // udev removes the folder with its last link; a later plug makes both again.
    fs::remove_all(dir.path() / "serial");
    EXPECT_EQ(collect(watcher, 1), (std::vector<PortChange>{{port, false}}));
    fs::create_directories(ports);
    touchLink(port);
    EXPECT_EQ(collect(watcher, 1), (std::vector<PortChange>{{port, true}}));
}

TEST(PortFolderWatcher, FoldersThatShareAParentAreWatchedEachOnItsOwn) {
    TempDir dir;
    const fs::path one = dir.path() / "one";
    const fs::path two = dir.path() / "two";
    PortFolderWatcher watcher({one.string(), two.string()});
    fs::create_directory(two);
    touchLink(two / "cu.Vornix-2");
    EXPECT_EQ(collect(watcher, 1),
              (std::vector<PortChange>{{(two / "cu.Vornix-2").string(), true}}));
    fs::create_directory(one);
    touchLink(one / "cu.Vornix-1");
    EXPECT_EQ(collect(watcher, 1),
              (std::vector<PortChange>{{(one / "cu.Vornix-1").string(), true}}));
    EXPECT_EQ(watcher.presentEntries(), (std::vector<std::string>{(one / "cu.Vornix-1").string(),
                                                                  (two / "cu.Vornix-2").string()}));
}

TEST(PortFolderWatcher, WaitEndsAtItsTimeOutWhenNothingChanges) {
    TempDir dir;
    PortFolderWatcher watcher({dir.path().string()});
    EXPECT_TRUE(watcher.waitForChanges(50ms).empty());
}

TEST(PortFolders, StableNamesFirstThenEachExtraFolder) {
    const char* saved = std::getenv("VORNIX_PORT_DIRS");
    const std::string keep = saved != nullptr ? saved : "";
    ::setenv("VORNIX_PORT_DIRS", "/tmp/a::/tmp/b", 1);
    EXPECT_EQ(get_port_folders(),
              (std::vector<std::string>{"/dev/serial/by-id", "/tmp/a", "/tmp/b"}));
    if (saved != nullptr)
        ::setenv("VORNIX_PORT_DIRS", keep.c_str(), 1);
    else
        ::unsetenv("VORNIX_PORT_DIRS");
}

}  // namespace
}  // namespace vornix::test
