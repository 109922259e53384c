// vornix-devsim: serves one or more simulated devices on pseudo-terminals until SIGINT or
// SIGTERM, for running the window or the command-line tool without the device at hand.
// The main thread waits for the signal; each device answers on a thread of its own.
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "link/Globals.h"
#include "link/NetworkAddress.h"
#include "link/SessionFile.h"
#include "sim/NetworkListener.h"
#include "sim/ReplayDevice.h"
#include "sim/SimulatedDevice.h"
#include "sim/StateFile.h"
#include "support/ErrorText.h"
#include "support/Logger.h"
#include "support/PrintableText.h"
#include "support/ProcessEnvironment.h"
#include "support/Result.h"

namespace fs = std::filesystem;
using vornix::sim::Options;
using vornix::sim::SimulatedDevice;

namespace {

// $XDG_RUNTIME_DIR/vornix-devsim, or /tmp/vornix-devsim-<uid> without a runtime directory.
fs::path defaultDirectory() {
    // An unset, empty or stale value, one that names no folder, falls through to /tmp.
    if (const auto runtime = vornix::environmentValue("XDG_RUNTIME_DIR");
        runtime && !runtime->empty() && fs::is_directory(*runtime)) {
        return fs::path(*runtime) / "vornix-devsim";
    }
    // /tmp is shared by all users, so the uid in the name keeps their folders apart.
    return fs::path("/tmp") / ("vornix-devsim-" + std::to_string(::getuid()));
}

// Creates the folder 0700, or accepts an existing one only if it is a real folder of ours that
// nobody else may write to: the links in it decide which port the tool opens.
vornix::Result<void> preparePrivateDirectory(const fs::path& dir) {
    // EEXIST is let through because the checks below decide whether the existing folder will do.
    // Only the last path component is created: a missing parent is an error.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return vornix::failWithErrno("cannot create");
    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link is refused even when it points to a
    // folder.
    if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return vornix::fail("not a folder", ENOTDIR);
    // Either write bit is enough to refuse: mode 0755 passes, 0775 and 0777 do not.
    if (info.st_uid != ::getuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return vornix::fail("owned by another user or writable by others", EPERM);
    return vornix::ok();
}

// With several devices each keeps its own state file: state.json gives state-sim2.json.
fs::path stateFileFor(const fs::path& file, const std::string& name, int count) {
    // A single device uses the file exactly as it was given, without its name in it.
    if (count == 1) return file;
    fs::path result = file;
    // Only the last component changes: conf/state.json with sim2 gives conf/state-sim2.json, and a
    // file without an extension gives state-sim2.
    result.replace_filename(file.stem().string() + "-" + name + file.extension().string());
    return result;
}

// A revision is answered inside a frame: a control character would cut the frame or steer the
// terminal of whoever reads it.
bool hasControlCharacters(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, a byte from 0x80 up would be negative and count as below 0x20. The
        // cast prevents that, so UTF-8 text passes.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// One line on stderr in one write, from the replay's thread.
void reportReplay(const std::string& line) {
    // The line quotes the recording (its port, its requests): nothing of it steers the terminal.
    const std::string text = "vornix-devsim: replay: " + vornix::printableText(line) + "\n";
    // A failed or short write is ignored: the line only informs, and the replay goes on without
    // it.
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, text.data(), text.size());
}

// Blocks SIGINT and SIGTERM in every thread started after it, so only sigwait receives them.
sigset_t blockStopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Threads inherit the mask of the thread that starts them, so this has to run before the first
    // one. A signal that comes during start-up stays pending until sigwait takes it, so it is not
    // lost.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

// Blocks the calling thread until one of the signals arrives and gives its number. They must
// already be blocked by blockStopSignals(), or their default action could end the process before
// the devices are taken down.
int waitForStopSignal(const sigset_t& signals) {
    int received = 0;
    sigwait(&signals, &received);
    return received;
}

// --replay FILE: the recorded device on one port until SIGINT or SIGTERM.
int runReplay(const std::string& file, const fs::path& dir, const std::string& name, bool fast) {
    vornix::sim::ReplayScript script;
    try {
        // Reading reports trouble by throwing and building by its result; both end with status 2.
        // This comes before the folder is prepared, so a bad recording leaves nothing behind.
        auto built = vornix::sim::buildReplayScript(vornix::readSessionFile(file));
        if (!built) {
            std::fprintf(stderr, "vornix-devsim: --replay %s: %s\n", file.c_str(),
                         built.message().c_str());
            return 2;
        }
        script = std::move(built).value();
    } catch (const vornix::SessionFileError& error) {  // the session file's reader throws
        std::fprintf(stderr, "vornix-devsim: --replay %s: %s\n", file.c_str(), error.what());
        return 2;
    }
    if (const auto prepared = preparePrivateDirectory(dir); !prepared) {
        std::fprintf(stderr, "vornix-devsim: %s: %s\n", dir.c_str(), prepared.message().c_str());
        return 1;
    }
    // Has to come before the ReplayDevice is made, whose thread would otherwise start with the
    // signals unblocked.
    const sigset_t signals = blockStopSignals();
    vornix::sim::ReplayOptions options;
    options.dir = dir;
    // An empty name means that none was given on the command line; the link is then named after
    // the recorded port.
    options.linkName = name.empty() ? vornix::sim::replayLinkName(script.port)
                                    : "cu." + std::string(vornix::PRODUCT_WORD) + "-" + name;
    options.fast = fast;
    options.report = reportReplay;
    // The count and the port are copied now because the script is moved into the device below and
    // must not be read after that.
    const std::size_t openings = script.connections.size();
    const std::string recordedPort = script.port;
    std::unique_ptr<vornix::sim::ReplayDevice> device;
    try {
        device = std::make_unique<vornix::sim::ReplayDevice>(std::move(script), options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vornix-devsim: %s\n", error.what());
        return 1;
    }
    std::printf("%s -> %s\n", device->portPath().c_str(), device->slavePath().c_str());
    std::printf("VORNIX_PORT_DIRS=%s\n", dir.c_str());
    // Stdout is fully buffered when it goes to a pipe or a file. Without the flush a script
    // waiting for the port would see nothing while this thread sleeps in sigwait.
    std::fflush(stdout);
    reportReplay("playing " + std::to_string(openings) + " recorded opening" +
                 (openings == 1 ? "" : "s") + " of " + recordedPort +
                 (fast ? ", without delays" : ""));
    const int received = waitForStopSignal(signals);
    // Destroyed here and not at the end of the scope, so that the closing message appears only
    // once the device is gone.
    device.reset();
    std::fprintf(stderr, "vornix-devsim: stopped (%s)\n",
                 received == SIGINT ? "SIGINT" : "SIGTERM");
    return 0;
}

// Works in a fixed order: parse and check the options, prepare the folder, block the signals,
// start the devices, then the listener, print the ports and wait. Options or input refused by the
// checks here give 2, a failed start gives 1, and a stop by signal gives 0. Checks that need no
// device come first, so a mistake in the options starts nothing.
int run(int argc, char** argv) {
    CLI::App app{"Serves simulated devices on pseudo-terminals until interrupted."};
    int count = 1;
    std::string dirOption;
    std::string name = "sim";
    std::string revision = "1.2";
    std::string stateFile;
    int replyDelayMs = 0;
    int motorPeriodMs = 100;
    // 0 keeps the ordinary motor test. The option itself accepts 1 to 20000, so 0 is reached only
    // by leaving it out.
    int streamRate = 0;
    bool verbose = false;
    std::string listen;
    bool rfc2217 = false;
    app.add_option("--count", count, "Number of devices")->check(CLI::Range(1, 64));
    app.add_option("--listen", listen,
                   "Also serve the device over the network at tcp://HOST:PORT (port 0: any free "
                   "one); no authentication: keep HOST a loopback address");
    app.add_flag("--rfc2217", rfc2217,
                 "With --listen: speak Telnet with the COM port option instead of raw bytes");
    app.add_option("--dir", dirOption,
                   "Folder for the cu.Vornix-<name> links (default: a private runtime folder)");
    app.add_option("--name", name, "Name of the device (with --count > 1: name1, name2, ...)");
    app.add_option("--revision", revision, "Firmware revision the devices report");
    app.add_option("--state", stateFile,
                   "JSON file the settings are loaded from and saved to on Save & Exit");
    app.add_option("--reply-delay-ms", replyDelayMs, "Pause before every answer")
        ->check(CLI::Range(0, 60000));
    app.add_option("--motor-period-ms", motorPeriodMs, "Pause between motor-test samples")
        ->check(CLI::Range(1, 10000));
    app.add_option("--stream-rate", streamRate,
                   "Monitor frames a second: the motor test becomes a stream without end")
        ->check(CLI::Range(1, 20000));
    app.add_flag("-v,--verbose", verbose, "Log every frame received and sent");
    std::string replayFile;
    bool fast = false;
    // The option is kept by pointer because --fast, the exclusions and the test after parsing all
    // refer to it.
    auto* replay =
        app.add_option("--replay", replayFile,
                       "Serve the device recorded in FILE (vornix-conf --record-session)")
            ->type_name("FILE");
    app.add_flag("--fast", fast, "With --replay: answer at once, without the recorded delays")
        ->needs(replay);
    // These options shape the simulated device, which a replay does not use, so the parser refuses
    // the combination. --dir and --name are not listed because a replay uses both. get_option()
    // throws for an unknown name, so each option must be added above this loop.
    for (const char* single : {"--count", "--revision", "--state", "--reply-delay-ms",
                               "--motor-period-ms", "--stream-rate", "--listen", "--rfc2217"}) {
        replay->excludes(app.get_option(single));
    }
    // The macro returns from run() with the parser's own exit status on a parse error, and also
    // after --help.
    CLI11_PARSE(app, argc, argv);
    if (replay->count() > 0) {
        const fs::path replayDir = dirOption.empty() ? defaultDirectory() : fs::path(dirOption);
        // The variable holds "sim" even when the option is absent, so its value cannot show
        // whether the user chose a name; the option's count can. An empty string passes "not
        // chosen" on to runReplay().
        const bool named = app.get_option("--name")->count() > 0;
        return runReplay(replayFile, replayDir, named ? name : std::string(), fast);
    }
    std::optional<vornix::NetworkAddress> listenAddress;
    if (!listen.empty()) {
        std::string problem;
        listenAddress = vornix::parseNetworkAddress(listen, problem, true);
        // Two cases share this branch: text that does not parse, reported with the parser's
        // problem, and an address of another protocol, reported with the accepted form. Telnet is
        // chosen by --rfc2217 alone, never by the address.
        if (!listenAddress || listenAddress->protocol != vornix::NetworkProtocol::RawTcp) {
            std::fprintf(stderr, "vornix-devsim: --listen %s: %s\n", listen.c_str(),
                         listenAddress ? "write tcp://HOST:PORT (and --rfc2217 for Telnet)"
                                       : problem.c_str());
            return 2;
        }
        // The listener is tied to the slave path of one device, so several devices would leave
        // open which one it serves.
        if (count != 1) {
            std::fprintf(stderr, "vornix-devsim: --listen serves one device: leave out --count\n");
            return 2;
        }
        // Changed only after the check above, which accepts nothing but RawTcp.
        if (rfc2217) listenAddress->protocol = vornix::NetworkProtocol::Telnet;
    } else if (rfc2217) {
        std::fprintf(stderr, "vornix-devsim: --rfc2217 goes with --listen\n");
        return 2;
    }
    if (hasControlCharacters(revision)) {
        std::fprintf(stderr, "vornix-devsim: --revision must not hold control characters\n");
        return 2;
    }
    // A state file that exists is checked before anything starts; one that does not is made at
    // the first save.
    for (int i = 1; i <= count && !stateFile.empty(); ++i) {
        // Must build the same names as the loop that creates the devices, or the file checked
        // would not be the one used. With --count 2 and the default name, state.json stands for
        // state-sim1.json and state-sim2.json.
        const std::string deviceName = count == 1 ? name : name + std::to_string(i);
        // Only success matters here and the values are dropped; each device is given the path, not
        // these settings. A file that does not exist passes.
        const auto loaded = vornix::sim::loadSettings(stateFileFor(stateFile, deviceName, count));
        if (!loaded) {
            std::fprintf(stderr, "vornix-devsim: --state %s\n", loaded.message().c_str());
            return 2;
        }
    }

    const fs::path dir = dirOption.empty() ? defaultDirectory() : fs::path(dirOption);
    if (const auto prepared = preparePrivateDirectory(dir); !prepared) {
        std::fprintf(stderr, "vornix-devsim: %s: %s\n", dir.c_str(), prepared.message().c_str());
        return 1;
    }

    // Blocked before any device thread starts, so only sigwait below receives them.
    const sigset_t signals = blockStopSignals();

    // The devices log their frames at debug level, so setting Options::verbose alone is not
    // enough: the logger has to let that level through.
    if (verbose) vornix::Logger::getInstance().setLevel(vornix::LOG_LEVEL_DEBUG);

    std::vector<std::unique_ptr<SimulatedDevice>> devices;
    try {
        for (int i = 1; i <= count; ++i) {
            Options options;
            options.name = count == 1 ? name : name + std::to_string(i);
            options.dir = dir;
            options.revision = revision;
            if (!stateFile.empty())
                options.stateFile = stateFileFor(stateFile, options.name, count);
            options.motorSamplePeriod = std::chrono::milliseconds(motorPeriodMs);
            options.streamRate = streamRate;
            options.verbose = verbose;
            auto device = std::make_unique<SimulatedDevice>(options);
            // Options has no field for the delay, so it is set once the device is already running;
            // it counts from the next request.
            device->setReplyDelay(std::chrono::milliseconds(replyDelayMs));
            devices.push_back(std::move(device));
        }
    } catch (const std::exception& error) {
        // Returning destroys the devices already in the vector, so when the third of four fails,
        // the links of the first two are removed again.
        std::fprintf(stderr, "vornix-devsim: %s\n", error.what());
        return 1;
    }

    std::unique_ptr<vornix::sim::NetworkListener> listener;
    if (listenAddress) {
        try {
            // The callback keeps a plain pointer, which stays valid because the listener is
            // destroyed before the devices. It asks for the slave path on each call, since that
            // path changes when a device is replugged.
            SimulatedDevice* const device = devices.front().get();
            listener = std::make_unique<vornix::sim::NetworkListener>(
                vornix::sim::NetworkListener::Options{*listenAddress,
                                                      [device] { return device->slavePath(); }});
        } catch (const std::exception& error) {
            std::fprintf(stderr, "vornix-devsim: %s\n", error.what());
            return 1;
        }
    }

    // Printed only after every device and the listener have started, so a reader of these lines
    // can open the ports at once.
    for (const auto& device : devices) {
        std::printf("%s -> %s\n", device->portPath().c_str(), device->slavePath().c_str());
    }
    if (listener) {
        std::printf("%s -> %s\n", listener->address().c_str(),
                    devices.front()->slavePath().c_str());
    }
    std::printf("VORNIX_PORT_DIRS=%s\n", dir.c_str());
    // Pushes the lines out before the wait, which may last for hours, even when stdout is a pipe.
    std::fflush(stdout);

    const int received = waitForStopSignal(signals);
    // The listener goes first because its callback uses a device that the next line destroys.
    listener.reset();
    devices.clear();  // each device stops its thread and removes its link
    std::fprintf(stderr, "vornix-devsim: stopped (%s)\n",
                 received == SIGINT ? "SIGINT" : "SIGTERM");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // One line and an exit status for whatever escaped, never an abort.
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vornix-devsim: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "vornix-devsim: unexpected failure\n");
    }
    // Reached only after one of the handlers above, so an escaped exception ends with the same
    // status as a failed start.
    return 1;
}
