// Speed of the exchange over a real pty against the device stand-in answering at once, beside a
// bare round trip of the same bytes to the same stand-in; the same over loopback TCP (the
// stand-in's listener in front of its terminal), beside a bare loopback TCP round trip; the
// wake-ups and CPU use of a connected idle DeviceManager; and `vornix-conf get` end to end (the
// real program, started afresh each time, finding the stand-in through VORNIX_PORT_DIRS). The
// stand-ins run in a child process, so the CPU and wake-up figures are the tool's alone. Log lines
// are formatted as in use but not written out.
//   bench_exchange [--benchmark_...]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/ProcessUsage.h"
#include "device/DeviceManager.h"
#include "link/NetworkConnect.h"
#include "link/serial.h"
#include "sim/NetworkListener.h"
#include "sim/SimulatedDevice.h"
#include "support/Logger.h"
#include "support/UniqueFd.h"

using namespace vornix;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

std::string gToolPort;     // the stand-in the DeviceManager connects to
std::string gBarePort;     // the stand-in of the bare round trip
std::string gCliPortDir;   // the folder the command-line tool's stand-in is published in
std::string gToolTcpPort;  // tcp:// address of the stand-in the DeviceManager reaches over TCP
std::string gBareTcpPort;  // tcp:// address of the stand-in of the bare TCP round trip
int gStandInsDone = -1;

// Median and 99th percentile of the samples (microseconds) as the benchmark's counters.
void reportLatency(benchmark::State& state, std::vector<double>& us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

// Writes the request and reads to the end of the reply's terminator, nothing else in between.
bool bareRoundTrip(int fd, const std::string& request, std::size_t replyBytes) {
    if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
        return false;
    std::size_t got = 0;
    char buffer[64];
    while (got < replyBytes) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) return false;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// The bare stand-in's port, raw at 115200; -1 when it cannot be opened.
int openBarePort() {
    const int fd = ::open(gBarePort.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    termios attrs{};
    ::tcgetattr(fd, &attrs);
    ::cfmakeraw(&attrs);
    ::cfsetspeed(&attrs, B115200);
    ::tcsetattr(fd, TCSANOW, &attrs);
    return fd;
}

void BM_BareRoundTrip(benchmark::State& state) {
    const UniqueFd fd(openBarePort());
    if (fd.get() < 0) {
        state.SkipWithError("cannot open the stand-in");
        return;
    }
    const std::size_t replyBytes = std::string("v,1332\n\r").size();  // as readVBatt gets it
    std::vector<double> us;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!bareRoundTrip(fd.get(), "V\n\r", replyBytes)) {
            state.SkipWithError("no reply");
            return;
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    reportLatency(state, us);
}

std::shared_ptr<DeviceManager> connectedDevice(const std::string& port = gToolPort) {
    auto device = DeviceManager::create(std::vector<std::string>{port});
    const auto deadline = Clock::now() + 10s;
    while (device->getConnectionState() != Connected && Clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    return device;
}

template <typename Operation>
void measureOperation(benchmark::State& state, Operation operation) {
    auto device = connectedDevice();
    if (device->getConnectionState() != Connected) {
        state.SkipWithError("the stand-in was not found");
        return;
    }
    device->enableKeepaliveCheck(false);  // only the measured requests on the line
    std::vector<double> us;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!operation(*device)) {
            state.SkipWithError("the operation failed");
            break;
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    reportLatency(state, us);
    device->stop();
    device->waitUntilStopped(5s);
}

void BM_ReadVBatt(benchmark::State& state) {
    measureOperation(state, [](DeviceManager& d) { return d.readVBatt().has_value(); });
}

// Times one bare round trip and one battery read in turn on each iteration, so that both see
// the same machine load, and gives both medians and their ratio (what the exchange adds).
void timeInTurn(benchmark::State& state, int bare, DeviceManager& device, const char* bareCounter) {
    device.enableKeepaliveCheck(false);
    std::vector<double> bareUs, exchangeUs;
    for (auto _ : state) {
        auto start = Clock::now();
        if (!bareRoundTrip(bare, "V\n\r", std::string("v,1332\n\r").size())) {
            state.SkipWithError("no bare reply");
            break;
        }
        bareUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        start = Clock::now();
        if (!device.readVBatt().has_value()) {
            state.SkipWithError("the battery read failed");
            break;
        }
        exchangeUs.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    if (!bareUs.empty() && bareUs.size() == exchangeUs.size()) {
        std::sort(bareUs.begin(), bareUs.end());
        std::sort(exchangeUs.begin(), exchangeUs.end());
        const double bareMedian = bareUs[bareUs.size() / 2];
        const double exchangeMedian = exchangeUs[exchangeUs.size() / 2];
        state.counters[bareCounter] = bareMedian;
        state.counters["median_us"] = exchangeMedian;
        state.counters["ratio"] = exchangeMedian / bareMedian;
    }
    device.stop();
    device.waitUntilStopped(5s);
}

// One battery read and one bare round trip in turn, so that both see the same machine load:
// the two medians and their ratio (what the exchange adds to the bare line).
void BM_ReadVBattInterleaved(benchmark::State& state) {
    const UniqueFd bare(openBarePort());
    auto device = connectedDevice();
    if (bare.get() < 0 || device->getConnectionState() != Connected) {
        state.SkipWithError("the stand-ins were not found");
        return;
    }
    timeInTurn(state, bare.get(), *device, "bare_median_us");
}

// One battery read over loopback TCP and one bare loopback TCP round trip (the same bytes, to a
// stand-in served the same way) in turn: both medians and their ratio, what the exchange adds
// over the network.
void BM_ReadVBattTcpInterleaved(benchmark::State& state) {
    std::string problem;
    const auto bareAddress = parseNetworkAddress(gBareTcpPort, problem);
    auto connection =
        bareAddress ? connectToNetworkPort(*bareAddress, 1s) : Result<UniqueFd>(fail("no address"));
    const UniqueFd bare = connection ? std::move(connection.value()) : UniqueFd();
    auto device = connectedDevice(gToolTcpPort);
    if (bare.get() < 0 || device->getConnectionState() != Connected) {
        state.SkipWithError("the stand-ins were not reached over TCP");
        return;
    }
    timeInTurn(state, bare.get(), *device, "bare_tcp_median_us");
}

void BM_ReadSettings(benchmark::State& state) {
    measureOperation(state, [](DeviceManager& d) { return d.readSettings().has_value(); });
}

double cpuSeconds() { return std::chrono::duration<double>(vornix::test::processCpu()).count(); }

// Context switches so far of every thread of this process but the main one (which only
// sleeps here): each voluntary one is a wake-up from a wait, each other one a preemption.
long otherThreadsSwitches() {
    long total = 0;
    const std::string self = std::to_string(::getpid());
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        if (task.path().filename() == self) continue;
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            long count = 0;
            if (std::sscanf(line.c_str(), "voluntary_ctxt_switches: %ld", &count) == 1 ||
                std::sscanf(line.c_str(), "nonvoluntary_ctxt_switches: %ld", &count) == 1) {
                total += count;
            }
        }
    }
    return total;
}

// A connected DeviceManager with its keep-alive on (a battery read every 3 s), left alone for
// 10 s: the wake-ups per second of its threads and its share of one core.
void BM_IdleConnectedCpu(benchmark::State& state) {
    for (auto _ : state) {
        auto device = connectedDevice();
        if (device->getConnectionState() != Connected) {
            state.SkipWithError("the stand-in was not found");
            return;
        }
        std::this_thread::sleep_for(1s);  // past the connect's own traffic
        const double cpuBefore = cpuSeconds();
        const long switchesBefore = otherThreadsSwitches();
        const auto wallBefore = Clock::now();
        std::this_thread::sleep_for(10s);
        const long switches = otherThreadsSwitches() - switchesBefore;
        const double cpu = cpuSeconds() - cpuBefore;
        const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
        state.counters["cpu_pct_of_core"] = 100.0 * cpu / wall;
        state.counters["wakeups_per_s"] = static_cast<double>(switches) / wall;
        device->stop();
        device->waitUntilStopped(5s);
    }
}

// The command-line tool beside this program in the build's bin folder.
std::string siblingProgram(const char* name) {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : (self.parent_path() / name).string();
}

// `vornix-conf get` from start to exit: scan, identify, read the six settings, close, print.
void BM_CliGetEndToEnd(benchmark::State& state) {
    const std::string program = siblingProgram("vornix-conf");
    if (program.empty() || ::access(program.c_str(), X_OK) != 0) {
        state.SkipWithError("vornix-conf is not built beside this program");
        return;
    }
    std::vector<double> us;
    for (auto _ : state) {
        const auto start = Clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::setenv("VORNIX_PORT_DIRS", gCliPortDir.c_str(), 1);
            ::execl(program.c_str(), program.c_str(), "get", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("vornix-conf get failed");
            return;
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    reportLatency(state, us);
}

BENCHMARK(BM_BareRoundTrip)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadVBatt)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadVBattInterleaved)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadVBattTcpInterleaved)
    ->Iterations(2000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadSettings)->Iterations(500)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdleConnectedCpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CliGetEndToEnd)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);

// The child that plays the two devices until the parent closes the pipe.
pid_t startStandIns() {
    char folder[] = "/tmp/vornix-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp failed");
    gCliPortDir = folder;
    int paths[2];
    int done[2];
    if (::pipe(paths) != 0 || ::pipe(done) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::close(paths[0]);
        ::close(done[1]);
        {
            sim::SimulatedDevice tool;
            sim::SimulatedDevice bare;
            sim::Options published;
            published.dir = gCliPortDir;
            sim::SimulatedDevice cli(published);
            sim::SimulatedDevice toolTcp;
            sim::SimulatedDevice bareTcp;
            tool.setBatteryRaw(1332);
            bare.setBatteryRaw(1332);
            toolTcp.setBatteryRaw(1332);
            bareTcp.setBatteryRaw(1332);
            NetworkAddress loopback;
            loopback.host = "127.0.0.1";
            sim::NetworkListener toolListener(
                {loopback, [&toolTcp] { return toolTcp.slavePath(); }});
            sim::NetworkListener bareListener(
                {loopback, [&bareTcp] { return bareTcp.slavePath(); }});
            const std::string line = tool.portPath() + "\n" + bare.portPath() + "\n" +
                                     toolListener.address() + "\n" + bareListener.address() + "\n";
            if (::write(paths[1], line.data(), line.size()) < 0) ::_exit(1);
            ::close(paths[1]);
            char byte = 0;
            while (::read(done[0], &byte, 1) > 0) {
            }
        }
        ::_exit(0);
    }
    ::close(paths[1]);
    ::close(done[0]);
    std::string text;
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read(paths[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(paths[0]);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (lines.size() < 4) throw std::runtime_error("the stand-ins did not start");
    gToolPort = lines[0];
    gBarePort = lines[1];
    gToolTcpPort = lines[2];
    gBareTcpPort = lines[3];
    gStandInsDone = done[1];  // closing it lets the child finish
    return child;
}

}  // namespace

int main(int argc, char** argv) {
    const pid_t standIns = startStandIns();
    Logger::getInstance().setOutput([](const std::string&) {});
    // A pty refuses the modem-line requests; the driver's notes about it are not wanted here.
    set_diagnostic_sink([](DiagnosticStream, const std::string&) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ::close(gStandInsDone);
    ::waitpid(standIns, nullptr, 0);
    std::error_code ignored;
    std::filesystem::remove_all(gCliPortDir, ignored);
    return 0;
}
