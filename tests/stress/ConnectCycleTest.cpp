// Connecting and disconnecting many times in one process must not leave descriptors or threads
// behind: each cycle opens the stand-in's port, identifies the device, and stops as soon as
// Connected is announced.
#include "StressSupport.h"

namespace vornix::test {
namespace {

TEST(ConnectCycles, TwoHundredCyclesLeaveNoDescriptorsOrThreads) {
    LogCapture log(echoLog());
    TempDir dir;
    sim::Options options;
    options.dir = dir.path();
    sim::SimulatedDevice sim(options);
    const std::vector<std::string> port{sim.portPath()};

    auto cycle = [&](int round) {
        auto device = DeviceManager::create(port);
        ASSERT_TRUE(waitFor([&] { return device->getConnectionState() == Connected; }, 15s))
            << "cycle " << round << " did not connect";
        device->stop();
        ASSERT_TRUE(device->waitUntilStopped(20s)) << "cycle " << round << ": scan thread stuck";
        ASSERT_EQ(device->getConnectionState(), Disconnected);
    };

    // The first cycle creates what lives for the whole process (the logger, the event center,
    // the stand-in's lazily made parts); count from there.
    cycle(0);
    const std::size_t descriptors = openDescriptors();
    const std::size_t threads = runningThreads();

    const int cycles = 200 / STRESS_SCALE_DIVISOR;
    for (int round = 1; round <= cycles; ++round) {
        cycle(round);
        if (HasFatalFailure()) return;
    }
    // Detached threads end just after they signal their end; give them a moment.
    EXPECT_TRUE(waitFor([&] { return runningThreads() <= threads; }, 5s))
        << "threads: " << threads << " before, " << runningThreads() << " after " << cycles
        << " cycles";
    EXPECT_TRUE(waitFor([&] { return openDescriptors() <= descriptors; }, 5s))
        << "descriptors: " << descriptors << " before, " << openDescriptors() << " after " << cycles
        << " cycles";
    const auto frames = sim.received();
    const auto identifications =
        std::count_if(frames.begin(), frames.end(),
                      [](const sim::ReceivedFrame& f) { return f.letter() == 'B'; });
    EXPECT_GE(identifications, cycles + 1) << "every cycle identifies the device";
}

}  // namespace
}  // namespace vornix::test
