/*
 * Answers questions about the host by testing fixed paths, reading /proc and running udevadm. The
 * path questions go through firstExisting, so the order of a list decides which path is given when
 * several exist. udevProperties resolves the node, has runFixedProgram run udevadm on it and
 * splits the printed lines into a map. In runFixedProgram, Pipe carries the child's stdout,
 * FileActions sets up its descriptors, and reap collects the exit status once reading has ended.
 * Nothing is kept between calls, and failures come back as false or absent.
 */
#include "link/MachineDiagnostics.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>

#include "support/FileText.h"

namespace vornix {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto UDEVADM_TIMEOUT = 5s;

bool exists(const std::string& path) {
    std::error_code error;
    // With the error_code overload a path that cannot be examined counts as not there instead of
    // throwing.
    return fs::exists(path, error);
}

std::optional<std::string> firstExisting(const std::vector<std::string>& paths) {
    for (const auto& path : paths) {
        if (exists(path)) return path;
    }
    return std::nullopt;
}

// A pipe whose ends are closed on every path.
class Pipe {
public:
    Pipe() {
        // O_CLOEXEC keeps both ends out of programs that other threads start meanwhile; a stray
        // copy of the write end would hold back the end of file. On failure both ends are -1,
        // which ok() reports and closeOne skips.
        if (::pipe2(m_fds, O_CLOEXEC) != 0) m_fds[0] = m_fds[1] = -1;
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    bool ok() const { return m_fds[0] >= 0; }
    int readEnd() const { return m_fds[0]; }
    int writeEnd() const { return m_fds[1]; }
    void closeRead() { closeOne(m_fds[0]); }
    void closeWrite() { closeOne(m_fds[1]); }

private:
    static void closeOne(int& fd) {
        if (fd >= 0) ::close(fd);
        // The -1 makes a second close do nothing. runFixedProgram closes the write end early and
        // the destructor closes it again, by when its number may belong to another descriptor.
        fd = -1;
    }
    int m_fds[2];
};

// The spawn's file actions, destroyed on every path.
class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&m_actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&m_actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

// Waits for the child and gives its exit status; -1 when it did not exit normally.
int reap(pid_t pid) {
    int status = 0;
    // A signal can interrupt the wait; giving up then would leave the child a zombie.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool isProcessRunning(const std::string& command) {
    std::error_code error;
    // increment(error) reports a failure instead of throwing as ++ would; a failure ends the loop
    // and the answer is false.
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Only names made of digits are process IDs; "self" and "meminfo" are passed over.
        if (name.empty() ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        // A process may end between the listing and this read. The absent text then becomes empty,
        // and the emptiness test below keeps it from matching an empty `command`.
        const std::string comm = readFileText((it->path() / "comm").string(), 256).value_or("");
        if (comm.substr(0, comm.find('\n')) == command && !comm.empty()) return true;
    }
    return false;
}

bool isBrlttyInstalled() {
    return firstExisting({"/usr/bin/brltty", "/bin/brltty", "/usr/sbin/brltty", "/sbin/brltty",
                          "/usr/lib/udev/rules.d/85-brltty.rules",
                          "/lib/udev/rules.d/85-brltty.rules"})
        .has_value();
}

std::optional<std::string> installedUdevRule() {
    std::vector<std::string> paths;
    // This is udev's own precedence for rule files of the same name, so the path given is the one
    // in force when several folders hold the rule.
    for (const char* folder :
         {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d"}) {
        paths.push_back(std::string(folder) + "/" + UDEV_RULE_NAME);
    }
    return firstExisting(paths);
}

std::optional<std::string> misplacedUdevRule() {
    return firstExisting({std::string("/usr/local/lib/udev/rules.d/") + UDEV_RULE_NAME,
                          std::string("/usr/local/share/vornix-conftool/") + UDEV_RULE_NAME});
}

std::optional<std::map<std::string, std::string>> udevProperties(const std::string& path) {
    const auto udevadm =
        firstExisting({"/usr/bin/udevadm", "/bin/udevadm", "/usr/sbin/udevadm", "/sbin/udevadm"});
    if (!udevadm) return std::nullopt;
    // The node by its real absolute path, in the same argument as the option's name: a port's
    // name can never be taken for an option.
    std::error_code error;
    // Follows links such as those under /dev/serial/by-id to the node itself, and fails when
    // nothing is there.
    const fs::path node = fs::canonical(path, error);
    if (error || !node.is_absolute()) return std::nullopt;
    const auto output = runFixedProgram(
        {*udevadm, "info", "--query=property", "--name=" + node.string()}, UDEVADM_TIMEOUT);
    if (!output) return std::nullopt;
    std::map<std::string, std::string> properties;
    std::size_t at = 0;
    while (at < output->size()) {
        // A last line without a line feed ends at the size of the text. For "A=1\nB" the ends are
        // 3 and 5: A gets "1", "B" has no '=' and is skipped, and `at` becomes 6, which ends the
        // loop.
        const std::size_t end = std::min(output->find('\n', at), output->size());
        const std::string line = output->substr(at, end - at);
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            properties[line.substr(0, equals)] = line.substr(equals + 1);
        at = end + 1;
    }
    return properties;
}

std::optional<std::string> runFixedProgram(const std::vector<std::string>& argv,
                                           std::chrono::milliseconds timeout,
                                           std::size_t maxOutput) {
    // posix_spawn does not search PATH, so a name without a leading slash would depend on the
    // working directory.
    if (argv.empty() || argv.front().empty() || argv.front().front() != '/') return std::nullopt;
    Pipe out;
    if (!out.ok()) return std::nullopt;
    FileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The copy on stdout does not inherit O_CLOEXEC, so it alone survives into the program.
    posix_spawn_file_actions_adddup2(actions.get(), out.writeEnd(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // The pointers borrow the strings of `argv`, which must stay unchanged until the spawn is
    // done; the array must end with a null.
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // Nothing of our environment steers the program.
    char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char locale[] = "LC_ALL=C";
    char* environment[] = {path, locale, nullptr};

    pid_t pid = 0;
    if (::posix_spawn(&pid, args.front(), actions.get(), nullptr, args.data(), environment) != 0) {
        return std::nullopt;
    }
    // While this process held a write end, read would never see the end of file, and each run
    // would last until the timeout.
    out.closeWrite();

    std::string text;
    bool complete = false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Taken from one fixed deadline in each round, so a program that prints slowly cannot
        // stretch the time allowed.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd descriptor{out.readEnd(), POLLIN, 0};
        const int ready = ::poll(&descriptor, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[4096];
        const auto n = ::read(out.readEnd(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Only the end of file makes the output complete; a read error, the timeout and too
            // much output leave it false.
            complete = n == 0;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        // Output over the limit is given up altogether, never returned cut short.
        if (text.size() > maxOutput) break;
    }
    // Must come before reap, which waits with no time limit of its own.
    if (!complete) ::kill(pid, SIGKILL);
    const int status = reap(pid);
    if (!complete || status != 0) return std::nullopt;
    return text;
}

}  // namespace vornix
