// Writing a buffer whole to a descriptor: a short write goes on with the rest, an interrupted
// one is retried; only a real refusal ends it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "support/Result.h"

namespace vornix {

// Writes every byte; on failure the error carries errno and `written` (when given) how many
// bytes went out before it.
Result<void> writeAll(int fd, std::span<const std::uint8_t> bytes, std::size_t* written = nullptr);
Result<void> writeAll(int fd, std::string_view text, std::size_t* written = nullptr);

}  // namespace vornix
