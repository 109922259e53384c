/*
 * Sets up and runs a private PostgreSQL server by calling its own command-line programs through
 * run(). The constructor finds them, hands the folder over when root, creates the data with initdb
 * and starts the server with pg_ctl; the first step to fail leaves its reason in m_error and ends
 * the sequence. m_started is set only after the last step, so stop() acts only on a server that
 * came up. uri() and sql() both reach it through the socket in m_dir.
 */
#include "common/PostgresServer.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

extern char** environ;

namespace vornix::test {

namespace {

constexpr const char* SERVER_USER = "nobody";
// initdb creates this role as the superuser; uri() and sql() log in with it.
constexpr const char* DATABASE_USER = "vornix";

}  // namespace

std::filesystem::path PostgresServer::binFolder() {
    std::error_code ignored;
    std::vector<std::filesystem::path> found;
    // With the error code a missing folder gives an empty loop instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ignored)) {
        if (std::filesystem::exists(entry.path() / "bin" / "initdb")) found.push_back(entry.path());
    }
    if (found.empty()) return {};
    std::sort(found.begin(), found.end());
    return found.back() / "bin";  // the newest version
}

PostgresServer::PostgresServer(bool durable) : m_bin(binFolder()) {
    if (m_bin.empty()) {
        m_error = "the PostgreSQL server is not installed (run scripts/install-deps)";
        return;
    }
    m_asOther = ::geteuid() == 0;
    if (m_asOther) {
        const passwd* user = ::getpwnam(SERVER_USER);
        // initdb runs as this user and creates "data" inside the folder, so the user must own it
        // first.
        if (user == nullptr || ::chown(m_dir.path().c_str(), user->pw_uid, user->pw_gid) != 0) {
            m_error = "cannot hand the server's folder to the user nobody";
            return;
        }
    }
    const auto data = (m_dir.path() / "data").string();
    // "trust" asks for no password, which is why uri() carries none.
    if (run({(m_bin / "initdb").string(), "-D", data, "-A", "trust", "-U", DATABASE_USER, "-E",
             "UTF8", "--no-sync", "--locale=C"}) != 0) {
        m_error = "initdb failed";
        return;
    }
    // -k puts the socket in the private folder and the empty listen_addresses turns TCP off; -F
    // turns fsync off.
    std::string settings = "-k " + m_dir.path().string() + " -c listen_addresses=";
    if (!durable) settings += " -F";
    // -w waits up to 60 seconds for the server to be ready, so status 0 means it can be used at
    // once.
    if (run({(m_bin / "pg_ctl").string(), "-D", data, "-l", (m_dir.path() / "log").string(), "-o",
             settings, "-w", "-t", "60", "start"}) != 0) {
        m_error = "pg_ctl start failed: " + readLog();
        return;
    }
    m_started = true;
}

PostgresServer::~PostgresServer() { stop(); }

std::string PostgresServer::readLog() const {
    std::ifstream in(m_dir.path() / "log");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void PostgresServer::stop() {
    if (!m_started) return;
    // Cleared first, so a second call, such as the destructor's, does nothing.
    m_started = false;
    // "immediate" skips the clean shutdown, which is enough for data that is thrown away.
    run({(m_bin / "pg_ctl").string(), "-D", (m_dir.path() / "data").string(), "-m", "immediate",
         "-w", "stop"});
}

std::string PostgresServer::uri() const {
    return "postgresql:///postgres?host=" + m_dir.path().string() + "&user=" + DATABASE_USER;
}

bool PostgresServer::sql(const std::string& statement) const {
    return run({(m_bin / "psql").string(), "-q", "-v", "ON_ERROR_STOP=1", "-h",
                m_dir.path().string(), "-U", DATABASE_USER, "-d", "postgres", "-c", statement}) ==
           0;
}

int PostgresServer::run(const std::vector<std::string>& args) const {
    std::vector<std::string> command;
    if (m_asOther) {
        // "--" ends setpriv's own options, so those of the program that follows are left to it.
        command = {"/usr/bin/setpriv", std::string("--reuid=") + SERVER_USER, "--regid=nogroup",
                   "--clear-groups", "--"};
    }
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : command) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Quiet: the server's programs talk on stdout; their log is in the folder.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The server's user may not enter the test's own folder.
    posix_spawn_file_actions_addchdir_np(&actions, m_dir.path().c_str());
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // -1 stands for a failed start and, below, for death by a signal; it cannot clash with an exit
    // status, which is 0 to 255.
    if (spawned != 0) return -1;
    int status = 0;
    // A signal may interrupt the wait, which is then repeated so that the child is still reaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vornix::test
