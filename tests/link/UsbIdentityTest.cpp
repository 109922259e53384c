// The port's USB identity from udev: a port that is no USB device (a pseudo-terminal, as the
// stand-in's, reached directly or through a by-id style link) has none, nor has a path that is
// no device at all; a USB serial adapter on the machine running the tests, when there is one,
// gives four-hex-digit ids.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>

#include "common/PtyPair.h"
#include "common/TestSupport.h"
#include "link/UsbIdentity.h"

namespace vornix {
namespace {

bool fourHexDigits(const std::string& text) {
    return text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) != 0;
           });
}

TEST(UsbIdentity, APortThatIsNoUsbDeviceHasNone) {
    const test::PtyPair pty;
    const test::TempDir dir;
    const auto link = dir.path() / "usb-Vornix_sim-if00";
    std::filesystem::create_symlink(pty.path(), link);
    std::ofstream(dir.path() / "file") << "x";
    for (const std::string& path : {pty.path(), link.string(), (dir.path() / "file").string(),
                                    (dir.path() / "missing").string(), std::string("/dev/null")}) {
        EXPECT_EQ(usbIdentityOf(path), std::nullopt) << path;
    }
}

TEST(UsbIdentity, AUsbSerialAdapterHereGivesItsIds) {
    std::error_code ignored;
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/serial/by-id", ignored)) {
        const auto identity = usbIdentityOf(entry.path().string());
        if (!identity) continue;
        ++seen;
        EXPECT_TRUE(fourHexDigits(identity->vendorId)) << identity->vendorId;
        EXPECT_TRUE(fourHexDigits(identity->productId)) << identity->productId;
    }
    if (seen == 0) GTEST_SKIP() << "no USB serial adapter on this machine";
}

}  // namespace
}  // namespace vornix
