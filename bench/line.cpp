// A production line's figures, each with the real programs (vornix-conf, vornix-devsim) beside
// this one in the build's bin folder:
// - discovery: `vornix-conf info` finding the device behind N silent candidate ports (ptys that
//   nobody answers, listed ahead of it);
// - station throughput: `provision --wait --count 8` against 8 stand-ins answering after 20 ms,
//   in units per minute, one unit at a time and 8 at once; and four units with --jobs 4 against
//   one unit alone;
// - the cost of one record's commit for each kind: a JSON-lines file (synced), an SQLite
//   database, a PostgreSQL server started here (fsync on).
//   bench_line [--benchmark_...]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "cli/RecordSinks.h"
#include "common/PostgresServer.h"
#include "common/TestSupport.h"
#include "records/UnitRecord.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

std::string siblingProgram(const char* name) {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : (self.parent_path() / name).string();
}

// Runs a program to its end with `env` added, stdin from `input`; its exit status.
int runProgram(const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& env,
               const std::string& input = {}) {
    int in[2];
    if (::pipe(in) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::close(in[1]);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        for (const auto& [key, value] : env) ::setenv(key.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    if (!input.empty()) [[maybe_unused]]
        auto n = ::write(in[1], input.data(), input.size());
    ::close(in[1]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// vornix-devsim in the background with its links in `folder`; killed with the object.
class StandIns {
public:
    StandIns(const std::string& folder, const std::vector<std::string>& options) {
        m_pid = ::fork();
        if (m_pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            std::vector<std::string> args = {siblingProgram("vornix-devsim"), "--dir", folder};
            args.insert(args.end(), options.begin(), options.end());
            std::vector<char*> argv;
            for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~StandIns() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    StandIns(const StandIns&) = delete;
    StandIns& operator=(const StandIns&) = delete;

private:
    pid_t m_pid = -1;
};

std::size_t entriesIn(const std::string& folder, const std::string& part) {
    std::size_t count = 0;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        if (entry.path().filename().string().find(part) != std::string::npos) ++count;
    }
    return count;
}

bool waitForEntries(const std::string& folder, const std::string& part, std::size_t count) {
    const auto deadline = Clock::now() + 20s;
    while (entriesIn(folder, part) < count) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);  // a benchmark's set-up, not the code measured
    }
    return true;
}

// Discovery behind N silent candidates: ptys held open here (so they are ports that answer
// nothing), linked as cu.Vornix-a000... ahead of the stand-in's cu.Vornix-zz.
void BM_DiscoveryBehindSilentPorts(benchmark::State& state) {
    const auto silent = static_cast<int>(state.range(0));
    vornix::test::TempDir ports;
    std::vector<int> masters;
    for (int i = 0; i < silent; ++i) {
        int master = -1;
        int slave = -1;
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
            state.SkipWithError("openpty failed");
            return;
        }
        ::close(slave);
        masters.push_back(master);
        char link[32];
        std::snprintf(link, sizeof link, "cu.Vornix-a%03d", i);
        std::filesystem::create_symlink(name, ports.path() / link);
    }
    const std::string folder = ports.path().string();
    const StandIns device(folder, {"--name", "zz"});
    if (!waitForEntries(folder, "Vornix-zz", 1)) {
        state.SkipWithError("the stand-in did not start");
        return;
    }
    const std::string tool = siblingProgram("vornix-conf");
    for (auto _ : state) {
        const auto start = Clock::now();
        if (runProgram({tool, "info"}, {{"VORNIX_PORT_DIRS", folder}}) != 0) {
            state.SkipWithError("vornix-conf info did not find the device");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    for (const int master : masters) ::close(master);
}

// A station: `units` units plugged in, provisioned with a profile that differs from them in two
// settings; the stand-ins answer every request after 20 ms, as a slow unit does. The time of
// `provision --wait --count UNITS --jobs JOBS`, or why it could not be had.
class StationRun {
public:
    StationRun() : m_tool(siblingProgram("vornix-conf")) {
        m_env = {{"XDG_CONFIG_HOME", m_config.path().string()}, {"HOME", m_config.path().string()}};
        m_ready = runProgram({m_tool, "access-code", "set"}, m_env, "4711\n") == 0;
        m_profile = (m_files.path() / "profile.json").string();
        std::ofstream(m_profile) << R"({"format": "vornix-settings", "version": 1, "settings": {
            "pos-rotation": 5, "neg-rotation": 2, "cycle-timeout": 90, "motor-speed": 120,
            "current-limit": 250, "ir-detection": 40}})";
    }

    std::variant<double, std::string> seconds(int units, int jobs) const {
        if (!m_ready) return std::string("access-code set failed");
        vornix::test::TempDir ports;
        const std::string folder = ports.path().string();
        const StandIns standIns(folder,
                                {"--count", std::to_string(units), "--reply-delay-ms", "20"});
        if (!waitForEntries(folder, "Vornix-sim", static_cast<std::size_t>(units)))
            return std::string("the stand-ins did not start");
        auto runEnv = m_env;
        runEnv.emplace_back("VORNIX_PORT_DIRS", folder);
        const std::vector<std::string> args = {m_tool,
                                               "provision",
                                               "--wait",
                                               "--count",
                                               std::to_string(units),
                                               "--jobs",
                                               std::to_string(jobs),
                                               "--access-code-stdin",
                                               m_profile};
        const auto start = Clock::now();
        const int status = runProgram(args, runEnv, "4711\n");
        const double taken = std::chrono::duration<double>(Clock::now() - start).count();
        if (status != 0) return "provision ended with " + std::to_string(status);
        return taken;
    }

private:
    vornix::test::TempDir m_config;
    vornix::test::TempDir m_files;
    std::string m_tool;
    std::vector<std::pair<std::string, std::string>> m_env;
    std::string m_profile;
    bool m_ready = false;
};

// 8 units, one at a time (--jobs 1) or 8 at once (--jobs 8).
void BM_StationThroughput(benchmark::State& state) {
    constexpr int UNITS = 8;
    const StationRun station;
    for (auto _ : state) {
        const auto taken = station.seconds(UNITS, static_cast<int>(state.range(0)));
        if (const auto* why = std::get_if<std::string>(&taken)) {
            state.SkipWithError(why->c_str());
            break;
        }
        state.SetIterationTime(std::get<double>(taken));
        state.counters["units_per_min"] = UNITS * 60.0 / std::get<double>(taken);
    }
}

// Four units with --jobs 4 beside one unit alone: the time of the four, and how many times one
// unit's time that is (1.0 would be four units in the time of one).
void BM_StationFourAtOnceAgainstOne(benchmark::State& state) {
    const StationRun station;
    for (auto _ : state) {
        const auto one = station.seconds(1, 1);
        const auto four = station.seconds(4, 4);
        for (const auto* taken : {&one, &four}) {
            if (const auto* why = std::get_if<std::string>(taken)) {
                state.SkipWithError(why->c_str());
                return;
            }
        }
        state.SetIterationTime(std::get<double>(four));
        state.counters["one_unit_ms"] = std::get<double>(one) * 1000.0;
        state.counters["times_one_unit"] = std::get<double>(four) / std::get<double>(one);
    }
}

vornix::UnitRecord sampleRecord(std::uint64_t unit) {
    vornix::UnitRecord r;
    r.unit = unit;
    r.time = "2026-12-18T09:12:03.118+01:00";
    r.epochMs = 1797581523118;
    r.station = "bench";
    r.port = "/dev/serial/by-id/usb-Vornix_A1-if00";
    r.revision = "1.2";
    r.batteryRaw = 1332;
    r.passed = true;
    r.before = R"({"pos-rotation":3,"neg-rotation":2,"cycle-timeout":90,"motor-speed":80,)"
               R"("current-limit":250,"ir-detection":40})";
    r.after = r.before;
    return r;
}

// One record appended and committed (synced) per iteration. 0: JSON lines, 1: SQLite,
// 2: PostgreSQL.
void BM_RecordCommit(benchmark::State& state) {
    vornix::test::TempDir dir;
    std::unique_ptr<vornix::test::PostgresServer> server;
    std::string target;
    switch (state.range(0)) {
        case 0:
            target = (dir.path() / "records.jsonl").string();
            break;
        case 1:
            target = (dir.path() / "records.db").string();
            break;
        default:
            server = std::make_unique<vornix::test::PostgresServer>(true);
            if (!server->running()) {
                state.SkipWithError(server->error().c_str());
                return;
            }
            target = server->uri();
    }
    auto opened = vornix::cli::openRecordSink(target);
    if (!opened) {
        state.SkipWithError(opened.message().c_str());
        return;
    }
    vornix::RecordSink& sink = **opened;
    std::uint64_t unit = 0;
    for (auto _ : state) {
        if (!sink.append(sampleRecord(++unit))) {
            state.SkipWithError("append failed");
            break;
        }
    }
}

}  // namespace

BENCHMARK(BM_DiscoveryBehindSilentPorts)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StationThroughput)
    ->Arg(1)
    ->Arg(8)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StationFourAtOnceAgainstOne)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordCommit)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
