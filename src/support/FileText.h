// Small files read and written whole through descriptors that no child process inherits: the
// standard library's file streams open theirs without close-on-exec, and a program started
// meanwhile on another thread (udevadm, a browser) would keep it open. Any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/Result.h"

namespace vornix {

// The file's bytes, at most `maxBytes` of them; the error (with errno) when it cannot be opened
// or read.
Result<std::string> readFileText(const std::string& path,
                                 std::size_t maxBytes = std::size_t{1} << 20);

// Creates or truncates the file (mode 0644 less the umask) and writes `text` whole.
Result<void> writeFileText(const std::string& path, std::string_view text);

}  // namespace vornix
