/*
 * Sends text to stdout through one write function that flushes each time and turns a failure into
 * an OutputError carrying the errno text. guardStandardDescriptors has to run before the first
 * output, because it sets the flag that write checks.
 */
#include "cli/Output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "support/ErrorText.h"
#include "support/PrintableText.h"

namespace vornix::cli {

namespace {

bool gStdoutClosed = false;  // main thread only

[[noreturn]] void writeError(int error) {
    // Clears the stream's error flag, which flushOutput would otherwise report again.
    std::clearerr(stdout);
    throw OutputError(std::string("write error: ") + errorText(error));
}

void write(const std::string& text, bool lineFeed) {
    // The descriptor may now be /dev/null, where a write would succeed and the output be lost
    // unnoticed.
    if (gStdoutClosed) writeError(EBADF);
    // Zeroed so that an errno left by an earlier call is not reported; a failure that sets none
    // becomes EIO.
    errno = 0;
    const bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                    (!lineFeed || std::fputc('\n', stdout) != EOF) && std::fflush(stdout) == 0;
    if (!ok) writeError(errno != 0 ? errno : EIO);
}

}  // namespace

void guardStandardDescriptors() {
    // Going upward keeps the lower numbers filled, so the lowest free one is fd.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // open() takes the lowest free number, which is this one. Inherited on purpose: it
        // stands in for a standard descriptor, which a child expects open too.
        const int placeholder = ::open("/dev/null", O_RDWR);
        if (placeholder != fd && placeholder >= 0) ::close(placeholder);
        if (fd == STDOUT_FILENO) gStdoutClosed = true;
    }
}

void printLine(const std::string& line) { write(line, true); }

void printText(const std::string& text) {
    if (!text.empty()) write(text, false);
}

void flushOutput() {
    std::cout.flush();
    if (!std::cout) {
        std::cout.clear();
        writeError(errno != 0 ? errno : EIO);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) writeError(errno != 0 ? errno : EIO);
}

void throwOutputClosed() { writeError(EPIPE); }

std::string printable(std::string_view text) { return printableText(text); }

}  // namespace vornix::cli
