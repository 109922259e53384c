#include "support/Backtrace.h"

#include <execinfo.h>

#include <cstdlib>
#include <exception>
#include <memory>

namespace vornix {

std::string currentBacktrace() {
    constexpr int kMaxFrames = 64;
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    // backtrace_symbols allocates one block with malloc; free() releases it.
    const std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count),
                                                               &std::free);
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (symbols) {
            text += symbols.get()[i];
        } else {
            // Without symbols the line count still shows the stack depth.
            text += "?";
        }
        text += '\n';
    }
    return text;
}

std::string describeCurrentException() {
    std::string what = "unknown exception";
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
    } else {
        what = "no exception";
    }
    // The stack of the throw is gone by now: say whose stack this is.
    return what + "\ncall stack where it was caught:\n" + currentBacktrace();
}

}  // namespace vornix
