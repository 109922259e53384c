#include <gtest/gtest.h>

#include <stdexcept>

#include "support/Backtrace.h"

// Kept out of line and with external linkage so that its name shows in the call stack.
extern "C" __attribute__((noinline)) std::string vornixBacktraceProbe() {
    std::string trace = vornix::currentBacktrace();
    asm volatile("" ::: "memory");  // no tail call: the probe stays on the stack
    return trace;
}

namespace vornix {
namespace {

TEST(BacktraceTest, ListsOneFramePerLineWithNamesOfOurFunctions) {
    const std::string trace = vornixBacktraceProbe();
    EXPECT_NE(trace.find("vornixBacktraceProbe"), std::string::npos) << trace;
    EXPECT_GE(std::count(trace.begin(), trace.end(), '\n'), 3);
    EXPECT_EQ(trace.back(), '\n');
}

TEST(BacktraceTest, DescribesTheCaughtException) {
    try {
        throw std::runtime_error("bad frame");
    } catch (...) {
        const std::string text = describeCurrentException();
        // The stack is the catcher's, and the text says so rather than pass it off as the throw's.
        const std::string head = "bad frame\ncall stack where it was caught:\n";
        EXPECT_EQ(text.rfind(head, 0), 0u) << text;
        EXPECT_GT(text.size(), head.size());
    }
    try {
        throw 42;
    } catch (...) {
        EXPECT_EQ(describeCurrentException().rfind("unknown exception\n", 0), 0u);
    }
}

}  // namespace
}  // namespace vornix
