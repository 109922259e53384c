#include "cli/AccessCodeInput.h"

#include <fcntl.h>
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "cli/ExitStatus.h"
#include "cli/Interruption.h"
#include "support/AccessCode.h"
#include "support/UniqueFd.h"
#include "support/WriteAll.h"

namespace vornix::cli {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t MAX_INPUT_LINE = 256;
constexpr auto WRONG_CODE_PAUSE = 1s;

// Echo off for as long as it lives; the terminal's settings come back on every path, also
// when a signal ends the tool at the prompt.
class EchoOff {
public:
    explicit EchoOff(int fd) : m_fd(fd) {
        if (::tcgetattr(fd, &m_saved) != 0) return;
        termios quiet = m_saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        // Registered before echo goes off: there is no moment without a way back.
        m_restoreOnSignal.emplace([fd, saved = m_saved] { ::tcsetattr(fd, TCSAFLUSH, &saved); });
        m_active = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (m_active) ::tcsetattr(m_fd, TCSAFLUSH, &m_saved);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int m_fd;
    termios m_saved{};
    bool m_active = false;
    std::optional<CleanupOnSignal> m_restoreOnSignal;
};

int notConfigured() {
    return fail(EXIT_ACCESS_CODE,
                "no access code is configured (set one with: vornix-conf access-code set)");
}

}  // namespace

void warnAboutIgnoredCodes(const StoredAccessCode& stored) {
    for (const auto& warning : stored.warnings) fail(EXIT_OK, "warning: " + warning);
}

std::optional<std::string> readFirstLine(int fd) {
    std::string line;
    bool any = false;
    // A line longer than any code is not a code; reading stops there (input without a line
    // feed, such as /dev/zero, would otherwise be read without end).
    while (line.size() <= MAX_INPUT_LINE) {
        char c = 0;
        const auto n = ::read(fd, &c, 1);  // one byte at a time: nothing past the line is taken
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        any = true;
        if (c == '\n') break;
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r' && line.size() <= MAX_INPUT_LINE) line.pop_back();
    if (!any) return std::nullopt;
    return line;
}

std::optional<std::string> promptHidden(const std::string& prompt) {
    // The controlling terminal, opened for this one prompt.
    const UniqueFd terminal(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!terminal) return std::nullopt;
    // Echo goes off before the prompt shows: the flush of the switch would drop an answer
    // typed quickly after the prompt.
    EchoOff echoOff(terminal.get());
    // A prompt that does not show still leaves the answer to be read.
    [[maybe_unused]] const auto shown = writeAll(terminal.get(), prompt);
    return readFirstLine(terminal.get());
}

std::optional<std::string> readStdinLine() {
    if (::isatty(STDIN_FILENO) == 0) return readFirstLine(STDIN_FILENO);
    // Typed at a terminal: not shown either.
    EchoOff echoOff(STDIN_FILENO);
    return readFirstLine(STDIN_FILENO);
}

void wipe(std::string& secret) {
    if (!secret.empty()) sodium_memzero(secret.data(), secret.size());
    secret.clear();
}

int requireAccessCode(bool fromStdin) {
    // Nobody is asked for a code that cannot be right: first whether one is configured.
    const StoredAccessCode stored = findAccessCode();
    warnAboutIgnoredCodes(stored);
    if (stored.unusable) return fail(EXIT_ACCESS_CODE, *stored.unusable);
    if (!stored.hash) return notConfigured();
    // A script's stdin is not a terminal: nobody is there to answer a prompt, so none is shown.
    if (!fromStdin && ::isatty(STDIN_FILENO) == 0) {
        return fail(EXIT_ACCESS_CODE,
                    "the advanced settings need the access code (stdin is not a terminal; use "
                    "--access-code-stdin)");
    }
    std::optional<std::string> typed = fromStdin ? readStdinLine() : promptHidden("Access code: ");
    if (!typed) {
        return fail(EXIT_ACCESS_CODE,
                    fromStdin ? "no access code on stdin"
                              : "the advanced settings need the access code (no terminal to ask "
                                "on; use --access-code-stdin)");
    }
    const auto result = checkAccessCode(*typed, stored);
    wipe(*typed);
    switch (result) {
        case AccessCodeCheck::Right:
            return EXIT_OK;
        case AccessCodeCheck::Wrong:
            // Each guess costs time, so that trying all codes takes hours, not seconds.
            std::this_thread::sleep_for(WRONG_CODE_PAUSE);
            return fail(EXIT_ACCESS_CODE, "wrong access code");
        case AccessCodeCheck::NotConfigured:
            break;
    }
    return notConfigured();
}

}  // namespace vornix::cli
