// A program started by the test beside the tool (a sleeper that inherits what the tool left
// open, another program holding a port): killed and reaped when the test ends. Test thread only.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

extern char** environ;

namespace vornix::test {

class ChildProcess {
public:
    // Starts argv[0] (an absolute path) with the test's environment; pid() is -1 on failure.
    // `openAs3`, when given, is opened read-write as the child's descriptor 3.
    explicit ChildProcess(const std::vector<std::string>& argv, const std::string& openAs3 = {}) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!openAs3.empty())
            posix_spawn_file_actions_addopen(&actions, 3, openAs3.c_str(), O_RDWR | O_NOCTTY, 0);
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        if (::posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ChildProcess() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

}  // namespace vornix::test
