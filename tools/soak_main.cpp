// vornix-soak: holds one connection for a long time, the way the window does while the user
// watches a sensor: the scan loop's keep-alive battery read every 3 s stays on, and a watcher
// reads the position (or infra-red) sensor once a second. scripts/soak runs it against the
// device stand-in and samples its CPU time, resident memory and descriptors from /proc.
//   vornix-soak [--seconds N] [--sensor reed|ir|none]
// Ends after N seconds (0: at SIGINT/SIGTERM) and prints one summary line.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "device/DeviceManager.h"
#include "link/Globals.h"
#include "support/EventCenter.h"
#include "support/Logger.h"

using namespace vornix;
using namespace std::chrono_literals;

namespace {

// Waits up to `wait` for SIGINT or SIGTERM (blocked in every thread); true when one came.
bool signalled(const sigset_t& set, std::chrono::milliseconds wait) {
    timespec timeout{static_cast<time_t>(wait.count() / 1000),
                     static_cast<long>((wait.count() % 1000) * 1'000'000)};
    for (;;) {
        if (::sigtimedwait(&set, nullptr, &timeout) > 0) return true;
        if (errno == EAGAIN) return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    long seconds = 0;
    std::string sensor = "reed";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--seconds") {
            seconds = std::strtol(argv[i + 1], nullptr, 10);
        } else if (option == "--sensor") {
            sensor = argv[i + 1];
        } else {
            std::fprintf(stderr, "usage: vornix-soak [--seconds N] [--sensor reed|ir|none]\n");
            return 2;
        }
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // The log at full level is what the tool writes in use; count its lines rather than print
    // them, so the soak measures the logging work without filling a terminal.
    std::atomic<std::uint64_t> logLines{0};
    Logger::getInstance().setOutput([&logLines](const std::string&) { ++logLines; });
    std::atomic<std::uint64_t> stateChanges{0};
    int observer = 0;
    auto observerToken = EventCenter::defaultCenter().addObserver(
        &observer, ConnStateChangedEvent, [&stateChanges](const Event&) { ++stateChanges; });

    auto device = DeviceManager::create();
    const auto connectDeadline = std::chrono::steady_clock::now() + 30s;
    while (device->getConnectionState() != Connected) {
        if (std::chrono::steady_clock::now() > connectDeadline || signalled(signals, 50ms)) {
            std::fprintf(stderr, "soak: no device connected within 30 s\n");
            device->stop();
            return 3;
        }
    }
    std::printf("soak: connected\n");
    std::fflush(stdout);

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::uint64_t reads = 0, failed = 0;
    while (seconds == 0 || std::chrono::steady_clock::now() < end) {
        if (sensor != "none") {
            const auto value = sensor == "ir" ? device->readIR() : device->readReedSensor();
            ++reads;
            if (!value) ++failed;
        }
        if (signalled(signals, std::chrono::milliseconds(DELAY_SCAN_CHECK))) break;
    }
    const bool stillConnected = device->getConnectionState() == Connected;
    device->stop();
    const auto stopDeadline = std::chrono::steady_clock::now() + 15s;
    while (device->getConnectionState() != Disconnected &&
           std::chrono::steady_clock::now() < stopDeadline) {
        std::this_thread::sleep_for(50ms);
    }
    observerToken.reset();
    std::printf("soak: sensor reads %llu, failed %llu, state changes %llu, log lines %llu, %s\n",
                static_cast<unsigned long long>(reads), static_cast<unsigned long long>(failed),
                static_cast<unsigned long long>(stateChanges.load()),
                static_cast<unsigned long long>(logLines.load()),
                stillConnected ? "connected to the end" : "connection lost");
    Logger::getInstance().setOutput({});
    return stillConnected && failed == 0 ? 0 : 1;
}
