// A real serial-to-network server (the ser2net program of the distribution) for a test: started
// by the test with a configuration written for it, putting one terminal behind a raw TCP
// accepter and a Telnet accepter with the COM port option, both on free loopback ports; stopped
// at the end (or when the test stops it). Used on the test's thread.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/TestSupport.h"

extern char** environ;

namespace vornix::test {

// A loopback port nothing listens on now (taken from the system and let go again).
inline std::uint16_t freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Whether something accepts connections on the loopback port now.
inline bool acceptsConnections(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// The server's program: on the search path, or where the distribution puts it.
inline std::string ser2netProgram() {
    std::vector<std::filesystem::path> places{"/usr/sbin/ser2net", "/usr/bin/ser2net"};
    if (const char* path = std::getenv("PATH")) {
        std::string rest = path;
        for (std::size_t at = 0; at <= rest.size();) {
            const std::size_t colon = std::min(rest.find(':', at), rest.size());
            places.insert(places.begin(),
                          std::filesystem::path(rest.substr(at, colon - at)) / "ser2net");
            at = colon + 1;
        }
    }
    for (const auto& place : places) {
        if (::access(place.c_str(), X_OK) == 0) return place.string();
    }
    return {};
}

class Ser2net {
public:
    explicit Ser2net(const std::string& terminal)
        : m_rawPort(freeLoopbackPort()), m_telnetPort(freeLoopbackPort()) {
        const std::string program = ser2netProgram();
        if (program.empty()) {
            ADD_FAILURE() << "ser2net is not installed: run scripts/install-deps";
            return;
        }
        const auto config = m_dir.path() / "ser2net.yaml";
        std::ofstream(config) << "%YAML 1.1\n---\n"
                              << "connection: &raw\n"
                              << "  accepter: tcp,127.0.0.1," << m_rawPort << "\n"
                              << "  connector: serialdev," << terminal << ",115200n81,local\n"
                              << "connection: &rfc2217\n"
                              << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << m_telnetPort
                              << "\n"
                              << "  connector: serialdev," << terminal << ",115200n81,local\n";
        const std::string log = (m_dir.path() / "ser2net.log").string();
        const std::string pidFile = (m_dir.path() / "ser2net.pid").string();
        // In the foreground, without the system's lock files, its output kept for a failure.
        std::vector<std::string> args{program,         "-n", "-d",   "-u", "-c",
                                      config.string(), "-P", pidFile};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_NE(m_pid, -1) << "ser2net did not start";
        // Ready once it listens; each probe opens and closes the terminal on the raw port.
        EXPECT_TRUE(waitFor(
            [&] { return acceptsConnections(m_rawPort) && acceptsConnections(m_telnetPort); }, 15s))
            << readLog();
    }
    ~Ser2net() { stop(); }
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    std::string rawAddress() const { return "tcp://127.0.0.1:" + std::to_string(m_rawPort); }
    std::string telnetAddress() const {
        return "rfc2217://127.0.0.1:" + std::to_string(m_telnetPort);
    }

    // Ends the server (its connections close with it) and waits for it.
    void stop() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

    std::string readLog() const {
        std::ifstream in(m_dir.path() / "ser2net.log");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    TempDir m_dir;
    std::uint16_t m_rawPort;
    std::uint16_t m_telnetPort;
    pid_t m_pid = -1;
};

}  // namespace vornix::test
