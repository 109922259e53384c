// Small helpers shared by every test executable: waiting for a condition with a generous
// deadline (never a bare sleep), capturing the Logger's lines, and a private temporary folder.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/Logger.h"

namespace vornix::test {

using namespace std::chrono_literals;

// Polls `condition` every 5 ms until it holds or `timeout` has passed; returns its last value.
template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Collects every line the Logger writes while it lives (and still echoes them to stderr, so a
// failing test shows the transcript).
class LogCapture {
public:
    explicit LogCapture(bool echo = true) {
        Logger::getInstance().setOutput([this, echo](const std::string& line) {
            {
                std::lock_guard lock(m_mutex);
                m_lines.push_back(line);
            }
            if (echo) std::fputs(line.c_str(), stderr);
        });
    }
    ~LogCapture() { Logger::getInstance().setOutput({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    // Number of lines whose message part (after "<timestamp> : ") contains `text`.
    std::size_t count(const std::string& text) const {
        std::lock_guard lock(m_mutex);
        return static_cast<std::size_t>(
            std::count_if(m_lines.begin(), m_lines.end(),
                          [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }
    bool contains(const std::string& text) const { return count(text) > 0; }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

private:
    mutable std::mutex m_mutex;  // guards m_lines (lines arrive from every thread)
    std::vector<std::string> m_lines;
};

// A fresh folder under the system's temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string templ =
            (std::filesystem::temp_directory_path() / "vornix-test-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_path = templ;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace vornix::test
