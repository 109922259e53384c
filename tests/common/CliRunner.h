// Runs the real vornix-conf binary as a child process, the way a user or a script runs it:
// its own session (no controlling terminal, so it never prompts), stdin from a given text,
// stdout and stderr collected by a reader thread, at the tests' pace (tests/common/TestTiming.h)
// unless the test's environment names another. Used by the test's main thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vornix::test {

struct CliResult {
    int status = -1;  // exit status; 128 + signal when killed
    std::string out;
    std::string err;
    std::vector<std::string> outLines() const;
};

class CliProcess {
public:
    // `env` entries replace or add to the test's own environment. A `wrapper` command (e.g.
    // setpriv to run as another user) is put in front of the binary.
    CliProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
               const std::optional<std::string>& stdinText = std::nullopt,
               const std::vector<std::string>& wrapper = {});
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    // Runs the tool with a pseudo-terminal as its controlling terminal and stdin (stdout and
    // stderr still go to pipes), so that it prompts there; see typeOnTerminal/terminalOutput.
    static std::unique_ptr<CliProcess> withTerminal(const std::vector<std::string>& args,
                                                    const std::map<std::string, std::string>& env);
    void typeOnTerminal(const std::string& text);
    std::string terminalOutput() const;  // what the tool wrote to its terminal (prompts, echo)
    // Whether the terminal echoes what is typed (its settings as the tool left them).
    bool terminalEchoes() const;

    std::string out() const;
    std::string err() const;  // what stderr carried so far
    void signal(int signalNumber);
    // Waits for the process to end; kills it after `timeout` (status then 128 + SIGKILL).
    CliResult wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    struct Terminal {};
    CliProcess(Terminal, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env);
    void readOutput(int outFd, int errFd, int terminalFd);

    pid_t m_pid = -1;
    std::thread m_reader;
    mutable std::mutex m_mutex;  // guards m_out and m_err (filled by the reader thread)
    std::string m_out;
    std::string m_err;
    std::string m_terminal;
    int m_master = -1;  // the terminal's master side, when there is one
    std::optional<CliResult> m_result;
};

// A wrapper that runs the tool inside a bash script: the script names the tool "$0" and its
// arguments "$@", e.g. R"("$0" "$@" > /dev/full)".
std::vector<std::string> inShell(const std::string& script);

// Runs to the end and returns what it printed.
CliResult runCli(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env,
                 const std::optional<std::string>& stdinText = std::nullopt,
                 const std::vector<std::string>& wrapper = {});

}  // namespace vornix::test
