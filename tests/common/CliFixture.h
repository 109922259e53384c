// The fixtures of the tests that run vornix-conf as a child process (tests/common/CliRunner.h):
// CliEnvironment gives it a private port folder and a private configuration folder; CliTest
// adds a stand-in in that port folder and helpers to look at what it received.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/CliRunner.h"
#include "common/TestSupport.h"
#include "common/TestTiming.h"
#include "sim/SimulatedDevice.h"

namespace vornix::test {

using sim::Fault;
using sim::SimulatedDevice;

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class CliEnvironment : public ::testing::Test {
protected:
    std::map<std::string, std::string> env() const {
        return {{"VORNIX_PORT_DIRS", m_ports.path().string()},
                {"XDG_CONFIG_HOME", m_config.path().string()},
                {"HOME", m_config.path().string()}};
    }

    CliResult run(const std::vector<std::string>& args,
                  const std::optional<std::string>& stdinText = std::nullopt) const {
        return runCli(args, env(), stdinText);
    }

    std::filesystem::path codeFile() const {
        return m_config.path() / "VornixConfTool" / "access-code";
    }

    void storeCode(const std::string& code) {
        const auto result = run({"access-code", "set"}, code + "\n");
        ASSERT_EQ(result.status, 0) << result.err;
    }

    TempDir m_ports;
    TempDir m_config;
};

class CliTest : public CliEnvironment {
protected:
    void SetUp() override {
        sim::Options options;
        options.name = "cli";
        options.dir = m_ports.path();
        options.revision = "4.2-test";
        options.motorSamplePeriod = 20ms;
        options.motorSamplesPerPass = 3;
        m_device = std::make_unique<SimulatedDevice>(options);
    }

    // The requests of the command itself: without the scan's revision read and any keep-alive
    // battery read.
    std::vector<std::string> commandRequests() const {
        std::vector<std::string> bytes;
        for (const auto& frame : m_device->received()) {
            if (frame.letter() != 'B' && frame.letter() != 'V') bytes.push_back(frame.bytes);
        }
        return bytes;
    }

    std::size_t countRequests(char letter) const {
        const auto frames = m_device->received();
        return static_cast<std::size_t>(std::count_if(
            frames.begin(), frames.end(), [&](const auto& f) { return f.letter() == letter; }));
    }

    std::unique_ptr<SimulatedDevice> m_device;
};

// A failure is exactly one "vornix-conf: ..." line on stderr.
inline void expectOneFailureLine(const CliResult& result, const std::string& part = "") {
    EXPECT_EQ(result.err.rfind("vornix-conf: ", 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find(part), std::string::npos) << result.err;
}

}  // namespace vornix::test
