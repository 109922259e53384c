// Running an external program for the diagnostics: fixed paths and arguments only, no shell, an
// environment of our own, and a program that overstays its time is killed.
#include <gtest/gtest.h>

#include "link/MachineDiagnostics.h"

namespace vornix::test {
namespace {

using namespace std::chrono_literals;

TEST(RunFixedProgram, ArgumentsAreNeverReadByAShell) {
    const struct {
        std::vector<std::string> argv;
        std::optional<std::string> output;
    } cases[] = {
        {{"/bin/echo", "--name=/dev/x; touch /tmp/owned $(id)"},
         "--name=/dev/x; touch /tmp/owned $(id)\n"},
        {{"/usr/bin/env"}, "PATH=/usr/sbin:/usr/bin:/sbin:/bin\nLC_ALL=C\n"},  // nothing of ours
        {{"echo", "relative"}, std::nullopt},  // only an absolute path is run
        {{"/bin/false"}, std::nullopt},        // a failing program gives nothing
        {{"/nonexistent/program"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runFixedProgram(c.argv, 10s), c.output)
            << (c.argv.empty() ? "(empty)" : c.argv.front());
    }
}

TEST(RunFixedProgram, AProgramThatOverstaysIsKilled) {
    // Without the kill this would wait for the sleep to end, far past the test's time-out.
    EXPECT_EQ(runFixedProgram({"/bin/sleep", "100000"}, 200ms), std::nullopt);
}

TEST(RunFixedProgram, OutputIsBounded) {
    EXPECT_EQ(runFixedProgram({"/bin/cat", "/dev/zero"}, 10s, 4096), std::nullopt);
}

}  // namespace
}  // namespace vornix::test
