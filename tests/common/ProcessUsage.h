// What this process uses, read from the kernel: its CPU time, and its descriptors and threads
// from /proc/self. For tests that show a thread does not spin or leak, and for the benchmarks.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

namespace vornix::test {

// User and system CPU time so far of every thread of the process (RUSAGE_SELF) or of the
// calling thread (RUSAGE_THREAD).
inline std::chrono::microseconds cpuTime(int who) {
    struct rusage usage {};
    ::getrusage(who, &usage);
    return std::chrono::microseconds(usage.ru_utime.tv_sec * 1000000 + usage.ru_utime.tv_usec +
                                     usage.ru_stime.tv_sec * 1000000 + usage.ru_stime.tv_usec);
}
inline std::chrono::microseconds processCpu() { return cpuTime(RUSAGE_SELF); }
inline std::chrono::microseconds threadCpu() { return cpuTime(RUSAGE_THREAD); }

inline std::size_t countEntries(const char* folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}
inline std::size_t openDescriptors() { return countEntries("/proc/self/fd"); }
inline std::size_t runningThreads() { return countEntries("/proc/self/task"); }

// The descriptors of this process that are open on `path` (resolved), from /proc/self/fd.
inline int openDescriptorsOn(const std::string& path) {
    std::error_code ec;
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkError;
        const auto target = std::filesystem::read_symlink(entry.path(), linkError);
        if (!linkError && target.string() == path) ++count;
    }
    return count;
}

}  // namespace vornix::test
