// Reading a small text file that a user names (a settings file, a limits file) without being
// caught by what the name may lead to: a FIFO without a writer or a serial port does not hang
// the open, a terminal is never read (nor becomes ours), a folder is refused, and an endless source
// stops one byte after the bound. No Qt; safe on any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "support/Result.h"

namespace vornix {

// The text, at most maxBytes + 1 bytes; or why it cannot be had: "cannot open: ...", "cannot
// read: ...", "is a folder", "is a terminal, not a file".
Result<std::string> readSmallFile(const std::filesystem::path& path, std::size_t maxBytes);

}  // namespace vornix
