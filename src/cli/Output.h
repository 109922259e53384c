// Writing the command's results to standard output, one line at a time, flushed at once so that
// a script reading a pipe (watch, motor-test) sees each reading as it comes. A write that fails
// (a full disk, a closed pipe, a closed descriptor) throws OutputError, which main reports as
// "write error: ..." with exit 1. And the one way text from outside (the device, port names,
// file names) is made safe for a terminal. Main thread only, except printable().
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vornix::cli {

class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Makes sure descriptors 0, 1 and 2 are open (on /dev/null when they were closed) before any
// other file is opened, so that no port or file ever lands on them; a closed stdout is
// remembered and every write to it is then a write error. Called once, first thing in main.
void guardStandardDescriptors();

// Writes `line` and a line feed, flushed; throws OutputError when that fails.
void printLine(const std::string& line);
// Writes `text` as it is, flushed; throws OutputError when that fails.
void printText(const std::string& text);
// Flushes what std::cout and stdout still hold; throws OutputError when that fails.
void flushOutput();
// Throws the OutputError of a reader that has gone (seen by poll before any write failed).
[[noreturn]] void throwOutputClosed();

// `text` safe for the terminal: see printableText (support/PrintableText.h).
std::string printable(std::string_view text);

}  // namespace vornix::cli
