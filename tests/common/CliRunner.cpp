/*
 * Starts the tool as a child process, collects its output on a thread and turns its wait status
 * into a CliResult. Both constructors build the child's argument and environment arrays with
 * CommandLine, start it, close their copies of the child's pipe ends and pass the read ends to
 * readOutput(). That thread appends to strings that the accessors copy under m_mutex. wait() reaps
 * the child, then joins the thread, then stores the result, and the destructor calls it if nobody
 * has.
 */
#include "common/CliRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "common/TestTiming.h"

extern char** environ;

namespace vornix::test {

namespace {

// Both ends are close-on-exec, so the child keeps only the copies dup2 puts on its standard
// descriptors. The struct closes nothing itself: its user owns both ends.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        read = fds[0];
        write = fds[1];
    }
};

}  // namespace

// A final newline adds no empty line, but blank lines in between count: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> CliResult::outLines() const {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

namespace {

// Owns the strings that envp and argv point into, so it must live until the spawn or exec call is
// done.
struct CommandLine {
    std::vector<std::string> envStrings;
    std::vector<std::string> argStrings;
    std::vector<char*> envp;
    std::vector<char*> argv;

    CommandLine(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                const std::vector<std::string>& wrapper) {
        std::map<std::string, std::string> merged;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const auto eq = entry.find('=');
            // Splits at the first '=' only, so "A=b=c" gives the name A and the value "b=c".
            if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        // At the tests' pace unless the test says otherwise ("1": the device's own).
        merged.insert(testTimeEnvironment());
        // Assignment replaces what is there, while the insert above leaves a name already present
        // alone. The caller's entries therefore win over the inherited ones, and those over the
        // test-time default.
        for (const auto& [k, v] : env) merged[k] = v;
        for (const auto& [k, v] : merged) envStrings.push_back(k + "=" + v);
        // Pointers are taken only once the vector is complete: further growth would move the
        // strings and leave earlier pointers dangling.
        for (auto& str : envStrings) envp.push_back(str.data());
        envp.push_back(nullptr);

        // The wrapper's program, if any, becomes argv[0]. With inShell(script) and the argument
        // "x" the command is /bin/bash -c script TOOL x, so bash sees the tool as $0 and "x" as
        // $1.
        argStrings = wrapper;
        argStrings.push_back(VORNIX_CONF_PATH);
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        for (auto& str : argStrings) argv.push_back(str.data());
        argv.push_back(nullptr);
    }
};

}  // namespace

CliProcess::CliProcess(const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env,
                       const std::optional<std::string>& stdinText,
                       const std::vector<std::string>& wrapper) {
    CommandLine line(args, env, wrapper);
    auto& argv = line.argv;
    auto& envp = line.envp;

    Pipe in, out, err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.read, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
    // Nothing else of the test goes along: an inherited pty master would keep a pulled
    // device alive.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A session of its own: no controlling terminal, so the tool can never sit at a prompt.
    // Default signal handling and an empty mask, whatever the test runner set.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // The mask and the default set stored above take effect only with their flags set here.
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // posix_spawn does not search PATH, so argv[0] has to be a path.
    const int rc = ::posix_spawn(&m_pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(in.read);
    ::close(out.write);
    ::close(err.write);
    // posix_spawn returns the error number itself, hence strerror(rc) and not errno.
    if (rc != 0) {
        ::close(in.write);
        ::close(out.read);
        ::close(err.read);
        throw std::runtime_error(std::string("posix_spawn failed: ") + std::strerror(rc));
    }
    // A child that exits without reading its input must not take the test down with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    // Without a text the write end is simply closed below, and the child reads end of file at
    // once.
    if (stdinText) {
        // Small texts fit in the pipe's buffer; the child reads them when it wants.
        [[maybe_unused]] const auto n = ::write(in.write, stdinText->data(), stdinText->size());
    }
    ::close(in.write);
    // Descriptors are captured by value because the Pipe locals end with the constructor. The
    // parent's write ends are closed by now; otherwise the reader would never see end of file.
    m_reader =
        std::thread([this, outFd = out.read, errFd = err.read] { readOutput(outFd, errFd, -1); });
}

CliProcess::CliProcess(Terminal, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env) {
    // Built before the fork, since allocating memory in the child of a threaded process could
    // deadlock.
    CommandLine line(args, env, {});
    Pipe out, err;
    ::signal(SIGPIPE, SIG_IGN);
    // forkpty gives the child a new session with the terminal on descriptors 0, 1 and 2; the child
    // then replaces 1 and 2 with the pipes.
    m_pid = ::forkpty(&m_master, nullptr, nullptr, nullptr);
    if (m_pid < 0) throw std::runtime_error("forkpty failed");
    if (m_pid == 0) {
        // The child of a threaded process: only calls that are safe after fork until exec.
        ::dup2(out.write, STDOUT_FILENO);
        ::dup2(err.write, STDERR_FILENO);
        ::closefrom(3);
        // A blocked mask and ignored signals survive exec, so the mask and the SIGPIPE setting
        // made above are reset for the tool.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::execve(line.argv[0], line.argv.data(), line.envp.data());
        ::_exit(127);
    }
    ::close(out.write);
    ::close(err.write);
    m_reader = std::thread([this, outFd = out.read, errFd = err.read, master = m_master] {
        readOutput(outFd, errFd, master);
    });
}

std::unique_ptr<CliProcess> CliProcess::withTerminal(
    const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<CliProcess>(new CliProcess(Terminal{}, args, env));
}

void CliProcess::typeOnTerminal(const std::string& text) {
    [[maybe_unused]] const auto n = ::write(m_master, text.data(), text.size());
}

std::string CliProcess::terminalOutput() const {
    std::lock_guard lock(m_mutex);
    return m_terminal;
}

bool CliProcess::terminalEchoes() const {
    termios settings{};
    // A pty's master reports the settings of its terminal side.
    return m_master >= 0 && ::tcgetattr(m_master, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}

CliProcess::~CliProcess() {
    // wait() also joins the reader: destroying a joinable std::thread would end the test program,
    // and the master must stay open while the reader may still poll it.
    if (!m_result) wait(std::chrono::seconds(5));
    if (m_master >= 0) ::close(m_master);
}

void CliProcess::readOutput(int outFd, int errFd, int terminalFd) {
    pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {terminalFd, POLLIN, 0}};
    // The terminal is read while it lasts but not waited for: its master is closed by us.
    const nfds_t count = terminalFd >= 0 ? 3 : 2;
    // Counts the two pipes only, so the loop ends when both have closed, whatever the terminal
    // does.
    int open = 2;
    while (open > 0) {
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            pollfd& p = fds[i];
            // poll skips negative descriptors. Any event counts, not just POLLIN, because a
            // hang-up may arrive as POLLHUP alone and read() must then report the end.
            if (p.fd < 0 || p.revents == 0) continue;
            char buffer[4096];
            const auto n = ::read(p.fd, buffer, sizeof buffer);
            if (n > 0) {
                std::lock_guard lock(m_mutex);
                std::string& sink = i == 0 ? m_out : i == 1 ? m_err : m_terminal;
                sink.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // The pipe ends belong to this thread and are closed here; the terminal's master
                // belongs to the object and is closed by the destructor.
                if (i < 2) {
                    ::close(p.fd);
                    --open;
                }
                p.fd = -1;  // a hung-up terminal (EIO) is no longer watched
            }
        }
    }
}

std::string CliProcess::out() const {
    std::lock_guard lock(m_mutex);
    return m_out;
}

std::string CliProcess::err() const {
    std::lock_guard lock(m_mutex);
    return m_err;
}

void CliProcess::signal(int signalNumber) { ::kill(m_pid, signalNumber); }

CliResult CliProcess::wait(std::chrono::milliseconds timeout) {
    // A child can be reaped and a thread joined only once, so later calls return the stored result
    // and ignore their timeout.
    if (m_result) return *m_result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        // waitpid has no timeout of its own, so it is polled without blocking, every 5 ms until
        // the deadline.
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Joined before the strings are copied, so that output still in the pipes when the child ended
    // is included.
    m_reader.join();
    CliResult result;
    // Exit code 3 gives 3; a child killed by SIGKILL (9) gives 128 + 9 = 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    {
        std::lock_guard lock(m_mutex);
        result.out = m_out;
        result.err = m_err;
    }
    m_result = result;
    return result;
}

std::vector<std::string> inShell(const std::string& script) { return {"/bin/bash", "-c", script}; }

CliResult runCli(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env,
                 const std::optional<std::string>& stdinText,
                 const std::vector<std::string>& wrapper) {
    CliProcess process(args, env, stdinText, wrapper);
    // Uses the default limit of 30 seconds; a tool still running then is killed and reported as
    // 137.
    return process.wait();
}

}  // namespace vornix::test
