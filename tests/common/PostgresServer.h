// A real PostgreSQL server of the test's own: initdb and pg_ctl in a private folder, listening
// only on a Unix socket in that folder (no TCP port), run as an unprivileged user when the test
// runs as root (the server refuses root). Started by the constructor, stopped and removed by
// the destructor. available() is false when the server's programs are not installed
// (scripts/install-deps installs them). Used on the test's main thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/TestSupport.h"

namespace vornix::test {

class PostgresServer {
public:
    // `durable`: fsync on (for the benchmarks' commit cost); tests run without.
    explicit PostgresServer(bool durable = false);
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Why the server could not be started; empty when it runs.
    const std::string& error() const { return m_error; }
    bool running() const { return m_error.empty(); }
    // "postgresql:///postgres?host=SOCKET_FOLDER&user=vornix"
    std::string uri() const;
    // Stops it (a test of a server that went away); the destructor then does nothing more.
    void stop();
    // Runs SQL with psql as the server's user; true when it succeeded.
    bool sql(const std::string& statement) const;

    // The folder of initdb and pg_ctl, when installed.
    static std::filesystem::path binFolder();

private:
    // Runs a program (as the server's user when root), waiting for it; its exit status.
    int run(const std::vector<std::string>& args) const;
    std::string readLog() const;

    TempDir m_dir;
    std::filesystem::path m_bin;
    bool m_asOther = false;
    bool m_started = false;
    std::string m_error;
};

}  // namespace vornix::test
