// A pseudo-terminal pair for the tests and the benchmarks: the test plays the device on the
// master side and hands the slave's /dev/pts/N path to the code under test. Used by one thread;
// owns both descriptors. Closing the master pulls the cable: the slave path vanishes at once.
#pragma once

#include <pty.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "link/serial.h"

namespace vornix::test {

class PtyPair {
public:
    PtyPair() {
        char name[256] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
            throw std::runtime_error("openpty failed");
        }
        m_path = name;
    }
    ~PtyPair() {
        closeMaster();
        if (m_slave >= 0) ::close(m_slave);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& path() const { return m_path; }
    int master() const { return m_master; }
    // The slave descriptor openpty gave us: kept open so the master never reads EIO, and used
    // to look at the line settings and the input queue that every slave descriptor shares.
    int slave() const { return m_slave; }

    // Writes all bytes from the device side (blocking while the line's buffer is full).
    void write(std::string_view bytes) const {
        while (!bytes.empty()) {
            const ssize_t n = ::write(m_master, bytes.data(), bytes.size());
            if (n <= 0) throw std::runtime_error("write to pty master failed");
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // Bytes written by the device side that have reached the line and no reader has taken
    // yet. A write to the master reaches the line a moment later (the kernel hands it over on
    // a work queue), so 0 right after a write proves nothing: see writeAndAwait().
    int waitingBytes() const {
        int count = -1;
        ::ioctl(m_slave, FIONREAD, &count);
        return count;
    }

    // Puts the line into raw mode before the tool opens it, so that bytes written ahead of the
    // open wait unchanged (no echo, no CR to LF).
    void makeRaw() const {
        struct termios raw {};
        ::tcgetattr(m_slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(m_slave, TCSANOW, &raw);
    }

    // Writes the bytes and waits until all of them wait on the line (nobody may be reading).
    bool writeAndAwait(std::string_view bytes) const {
        write(bytes);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waitingBytes() != static_cast<int>(bytes.size())) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Reads what the tool side wrote, up to `count` bytes or until `timeout` passes.
    std::string readFromTool(std::size_t count, std::chrono::milliseconds timeout) const {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            char c = 0;
            struct timeval tv {
                0, 20000
            };
            fd_set set;
            FD_ZERO(&set);
            FD_SET(m_master, &set);
            if (::select(m_master + 1, &set, nullptr, nullptr, &tv) > 0 &&
                ::read(m_master, &c, 1) == 1) {
                got.push_back(c);
            }
        }
        return got;
    }

    void closeMaster() {
        if (m_master >= 0) ::close(m_master);
        m_master = -1;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_path;
};

// Collects the serial driver's diagnostics while it lives.
class DiagnosticCapture {
public:
    DiagnosticCapture() {
        set_diagnostic_sink([this](DiagnosticStream stream, const std::string& text) {
            std::lock_guard lock(m_mutex);
            (stream == DiagnosticStream::Err ? m_err : m_out) += text;
        });
    }
    ~DiagnosticCapture() { set_diagnostic_sink({}); }
    DiagnosticCapture(const DiagnosticCapture&) = delete;
    DiagnosticCapture& operator=(const DiagnosticCapture&) = delete;

    std::string err() const {
        std::lock_guard lock(m_mutex);
        return m_err;
    }
    std::string out() const {
        std::lock_guard lock(m_mutex);
        return m_out;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_err.clear();
        m_out.clear();
    }

private:
    mutable std::mutex m_mutex;  // guards m_err and m_out (the sink runs on any thread)
    std::string m_err;
    std::string m_out;
};

}  // namespace vornix::test
