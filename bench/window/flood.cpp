// What the window costs under a stream of monitor frames: the stand-in (vornix-devsim, a child
// process) streams motor-test samples at 1000 frames a second; the window, on the offscreen
// platform in this process, connects, starts the motor test with the strip chart shown and
// draws what comes. Its CPU, as a percentage of one core, is set beside a bare reader of the
// same stream measured in the same run: a thread that reads the port and counts lines.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "common/ProcessUsage.h"
#include "common/TestSupport.h"
#include "link/serial.h"
#include "support/Logger.h"
#include "ui/DeviceLogPane.h"
#include "ui/DeviceWorker.h"
#include "ui/MainInterface.h"
#include "ui/MasterViewController.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int STREAM_RATE = 1000;
constexpr auto MEASURED = 5s;
constexpr auto SETTLE = 1s;  // after the stream reached the window, before measuring

// vornix-devsim streaming into a private folder; stopped with SIGTERM (it removes its link).
class StreamingStandIn {
public:
    explicit StreamingStandIn(const std::filesystem::path& dir) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const std::string rate = std::to_string(STREAM_RATE);
        std::string program = VORNIX_DEVSIM_PATH;
        std::string dirText = dir.string();
        char* argv[] = {program.data(),
                        const_cast<char*>("--dir"),
                        dirText.data(),
                        const_cast<char*>("--name"),
                        const_cast<char*>("flood"),
                        const_cast<char*>("--stream-rate"),
                        const_cast<char*>(rate.c_str()),
                        nullptr};
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // It prints its link once the port is there: the first line is the signal to go on.
        std::string first;
        char c = 0;
        while (m_pid > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') first += c;
        ::close(out[0]);
        const auto arrow = first.find(" -> ");
        if (arrow != std::string::npos) m_port = first.substr(0, arrow);
    }
    ~StreamingStandIn() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    StreamingStandIn(const StreamingStandIn&) = delete;
    StreamingStandIn& operator=(const StreamingStandIn&) = delete;
    const std::string& port() const { return m_port; }

private:
    pid_t m_pid = -1;
    std::string m_port;
};

struct Share {
    double cpuPercent = 0;
    double linesPerSecond = 0;
};

// The floor: opens the port raw, starts the motor test and counts the lines that come for
// MEASURED, on a thread of its own; the CPU is that thread's.
std::optional<Share> bareReader(const std::string& port) {
    std::optional<Share> result;
    std::thread reader([&] {
        const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return;
        termios tio{};
        ::tcgetattr(fd, &tio);
        ::cfmakeraw(&tio);
        ::cfsetspeed(&tio, B115200);
        ::tcsetattr(fd, TCSANOW, &tio);
        if (::write(fd, "M\n\r", 3) != 3) {
            ::close(fd);
            return;
        }
        // The first frame, then the measured span.
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 5000) != 1) {
            ::close(fd);
            return;
        }
        long lines = 0;
        const auto cpuStart = vornix::test::threadCpu();
        const auto start = Clock::now();
        char bytes[4096];
        while (Clock::now() - start < MEASURED) {
            if (::poll(&waiting, 1, 100) != 1) continue;
            const ssize_t n = ::read(fd, bytes, sizeof bytes);
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; ++i) lines += bytes[i] == '\n';
        }
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu =
            std::chrono::duration<double>(vornix::test::threadCpu() - cpuStart).count();
        ::close(fd);
        result = Share{100.0 * cpu / wall, static_cast<double>(lines) / wall};
    });
    reader.join();
    return result;
}

// Runs the event loop until `done` holds (looked at after every batch of events and at least
// every 20 ms) or the time is up.
template <typename Condition>
bool pumpUntil(Condition done, std::chrono::milliseconds timeout) {
    QTimer tick;
    tick.start(20);
    const auto until = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > until) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void runFor(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// The window connected to the stand-in with the motor test running and the chart shown (and
// the device log open with `logOpen`); its share of a core over MEASURED.
std::optional<Share> window(bool logOpen, std::string& why) {
    vornix::MainInterface main;
    main.window().show();
    main.delegate().applicationDidFinishLaunching();
    vornix::MasterViewController& controller = *main.delegate().masterViewController();
    auto* status = main.window().findChild<QLabel*>(QStringLiteral("statusLabel"));
    if (!pumpUntil(
            [&] { return controller.welcomePanel() && controller.welcomePanel()->isVisible(); },
            10s)) {
        why = "no welcome sheet";
        return std::nullopt;
    }
    controller.onWelcomeOpenButtonPressed();
    if (!pumpUntil(
            [&] {
                return status->text() == QLatin1String("Connected") &&
                       !controller.isDeviceJobRunning();
            },
            20s)) {
        why = "not connected";
        return std::nullopt;
    }
    if (logOpen) main.window().findChild<vornix::DeviceLogPane*>()->show();
    auto* combo = main.window().findChild<QComboBox*>(QStringLiteral("monitoringComboBox"));
    combo->setCurrentIndex(1);
    Q_EMIT combo->activated(1);
    QMessageBox* question = nullptr;
    pumpUntil(
        [&] {
            question = main.window().findChild<QMessageBox*>(QStringLiteral("motorTestQuestion"));
            return question != nullptr && question->isVisible();
        },
        5s);
    if (question == nullptr) {
        why = "no motor test question";
        return std::nullopt;
    }
    question->button(QMessageBox::Ok)->click();
    long readings = 0;
    QObject::connect(&controller, &vornix::MasterViewController::readingShown,
                     [&](std::int32_t) { ++readings; });
    if (!pumpUntil([&] { return readings > 0; }, 10s)) {
        why = "no readings shown";
        return std::nullopt;
    }
    runFor(SETTLE);
    readings = 0;
    const auto cpuStart = vornix::test::processCpu();
    const auto start = Clock::now();
    runFor(MEASURED);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = std::chrono::duration<double>(vornix::test::processCpu() - cpuStart).count();
    return Share{100.0 * cpu / wall, static_cast<double>(readings) / wall};
}

void WindowMonitorFlood(benchmark::State& state) {
    // Lines go to the log pane as in use, not to the terminal of whoever runs the benchmark.
    vornix::Logger::getInstance().setOutput([](const std::string&) {});
    vornix::set_diagnostic_sink([](vornix::DiagnosticStream, const std::string&) {});
    for (auto _ : state) {
        vornix::test::TempDir ports;
        vornix::test::TempDir config;
        ::setenv("VORNIX_PORT_DIRS", ports.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        StreamingStandIn standIn(ports.path());
        if (standIn.port().empty()) {
            state.SkipWithError("vornix-devsim did not start");
            return;
        }
        const std::optional<Share> bare = bareReader(standIn.port());
        if (!bare) {
            state.SkipWithError("the bare reader got no stream");
            return;
        }
        std::string why;
        const std::optional<Share> shown = window(state.range(0) != 0, why);
        if (!shown) {
            state.SkipWithError(why.c_str());
            return;
        }
        state.counters["window_cpu_pct_of_core"] = shown->cpuPercent;
        state.counters["bare_reader_cpu_pct_of_core"] = bare->cpuPercent;
        state.counters["readings_shown_per_s"] = shown->linesPerSecond;
        state.counters["bare_reader_lines_per_s"] = bare->linesPerSecond;
    }
}
BENCHMARK(WindowMonitorFlood)
    ->ArgName("log_open")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
