// What the serial channel costs: the CPU its read thread burns while the peer is silent, and
// the delay from a line written by the peer to the "ComOnIncomingFrame" event, beside a bare
// pseudo-terminal reader measured in the same run. The peer is a plain pty master driven here.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/ProcessUsage.h"
#include "common/PtyPair.h"
#include "link/Globals.h"
#include "link/SerialCommunication.h"
#include "link/serial.h"
#include "support/EventCenter.h"
#include "support/Logger.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int LINES = 1000;
const std::string LINE = "v,1332\n\r";

// The peer's end, raw from the start so that the bytes pass unchanged.
struct Pty : vornix::test::PtyPair {
    Pty() { makeRaw(); }
};

using vornix::test::processCpu;

// Arrival times of lines, stamped on the thread that received them, handed to the writer.
class Arrivals {
public:
    void arrived() {
        const auto now = Clock::now();
        {
            std::lock_guard lock(m_mutex);
            m_times.push_back(now);
        }
        m_changed.notify_all();
    }
    bool waitFor(std::size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 5s, [&] { return m_times.size() >= count; });
    }
    Clock::time_point at(std::size_t i) {
        std::lock_guard lock(m_mutex);
        return m_times.at(i);
    }

private:
    std::mutex m_mutex;  // guards m_times
    std::condition_variable m_changed;
    std::vector<Clock::time_point> m_times;
};

// Writes LINES lines one after another, each once the previous one has arrived, and reports
// the median and 99th percentile of write-to-arrival.
void measureLines(benchmark::State& state, const Pty& pty, Arrivals& arrivals) {
    std::vector<double> micros;
    micros.reserve(LINES);
    for (int i = 0; i < LINES; ++i) {
        const auto sent = Clock::now();
        pty.write(LINE);
        if (!arrivals.waitFor(static_cast<std::size_t>(i) + 1)) {
            state.SkipWithError("a line did not arrive");
            return;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(
                             arrivals.at(static_cast<std::size_t>(i)) - sent)
                             .count());
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["max_us"] = micros.back();
}

void quietDriver() {
    vornix::set_diagnostic_sink([](vornix::DiagnosticStream, const std::string&) {});
    vornix::Logger::getInstance().setOutput([](const std::string&) {});
}

// (a) CPU of the whole process (the main thread only sleeps) while the read thread waits on a
// silent peer, as a percentage of one core.
void ChannelIdleCpu(benchmark::State& state) {
    quietDriver();
    for (auto _ : state) {
        Pty pty;
        auto channel = vornix::SerialCommunication::create();
        channel->setPortName(pty.path());
        if (!channel->start()) {
            state.SkipWithError("channel did not start");
            return;
        }
        const auto cpuStart = processCpu();
        const auto wallStart = Clock::now();
        std::this_thread::sleep_for(3s);
        const double cpu = std::chrono::duration<double>(processCpu() - cpuStart).count();
        const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
        channel->stop();
        state.counters["cpu_pct_of_core"] = 100.0 * cpu / wall;
    }
}
BENCHMARK(ChannelIdleCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

// (b) From the peer's write to the "ComOnIncomingFrame" event, stamped inside the observer.
void ChannelLineLatency(benchmark::State& state) {
    quietDriver();
    for (auto _ : state) {
        Pty pty;
        Arrivals arrivals;
        int observer = 0;
        auto observerToken = vornix::EventCenter::defaultCenter().addObserver(
            &observer, vornix::ComOnIncomingFrame,
            [&](const vornix::Event&) { arrivals.arrived(); });
        auto channel = vornix::SerialCommunication::create();
        channel->setPortName(pty.path());
        if (!channel->start()) {
            state.SkipWithError("channel did not start");
            return;
        }
        measureLines(state, pty, arrivals);
        channel->stop();
        observerToken.reset();
    }
}
BENCHMARK(ChannelLineLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

// Waits up to `timeoutMs` for bytes on `fd` and reads what is there: the count read, 0 when
// nothing came in time, -1 when the read failed.
ssize_t readWhenReady(int fd, char (&bytes)[64], int timeoutMs) {
    struct pollfd waiting {
        fd, POLLIN, 0
    };
    if (::poll(&waiting, 1, timeoutMs) <= 0) return 0;
    return ::read(fd, bytes, sizeof bytes);
}

// The floor: a bare reader thread that waits in poll() and reads the line in one call.
void BarePtyLineLatency(benchmark::State& state) {
    for (auto _ : state) {
        Pty pty;
        Arrivals arrivals;
        std::atomic<bool> stop{false};
        std::thread reader([&] {
            std::string pending;
            while (!stop) {
                char bytes[64];
                const ssize_t n = readWhenReady(pty.slave(), bytes, 20);
                for (ssize_t i = 0; i < n; ++i) {
                    if (bytes[i] == '\n') arrivals.arrived();
                }
            }
        });
        measureLines(state, pty, arrivals);
        stop = true;
        reader.join();
    }
}
BENCHMARK(BarePtyLineLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

// A bare round trip for reference: the reader echoes each line and the writer waits for it.
void BarePtyRoundTrip(benchmark::State& state) {
    for (auto _ : state) {
        Pty pty;
        std::atomic<bool> stop{false};
        std::thread echo([&] {
            while (!stop) {
                char bytes[64];
                const ssize_t n = readWhenReady(pty.slave(), bytes, 20);
                if (n > 0 && ::write(pty.slave(), bytes, static_cast<std::size_t>(n)) != n) break;
            }
        });
        std::vector<double> micros;
        for (int i = 0; i < LINES; ++i) {
            const auto sent = Clock::now();
            pty.write(LINE);
            std::size_t got = 0;
            while (got < LINE.size()) {
                char bytes[64];
                const ssize_t n = readWhenReady(pty.master(), bytes, 5000);
                if (n <= 0) break;
                got += static_cast<std::size_t>(n);
            }
            micros.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
        }
        stop = true;
        echo.join();
        std::sort(micros.begin(), micros.end());
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[micros.size() * 99 / 100];
        state.counters["max_us"] = micros.back();
    }
}
BENCHMARK(BarePtyRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
