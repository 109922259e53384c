// Getting the access code from the user: the first line of standard input, or a prompt on the
// terminal with echo off. And the gate that set and restore pass before anything is opened.
// Main thread only.
#pragma once

#include <optional>
#include <string>

#include "support/AccessCode.h"

namespace vornix::cli {

// The first line of `fd` without its line end; absent at once-empty input. At most 256 bytes
// are taken: a longer line comes back as 257 bytes (never a valid code) and the rest is left.
std::optional<std::string> readFirstLine(int fd);

// The first line of standard input; read with echo off when standard input is a terminal.
std::optional<std::string> readStdinLine();

// Writes `prompt` to the controlling terminal and reads one line with echo off; absent when
// there is no terminal.
std::optional<std::string> promptHidden(const std::string& prompt);

// One "vornix-conf: warning: ..." line for each code file that was passed over as untrusted.
void warnAboutIgnoredCodes(const StoredAccessCode& stored);

// Overwrites a secret's bytes before the text is dropped.
void wipe(std::string& secret);

// Takes the code (stdin's first line or the prompt) and checks it against the stored hash.
// Returns 0 when it is right; otherwise reports the failure and returns 4 (after a pause of a
// second for a wrong code).
int requireAccessCode(bool fromStdin);

}  // namespace vornix::cli
