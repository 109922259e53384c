// The one byte-buffer type in which every frame travels, from the read thread through the
// exchange to the device operations: shared by reference, never copied.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

namespace vornix {

using FrameBuffer = std::shared_ptr<std::vector<std::uint8_t>>;
// An ordered list of frames: the replies of one exchange, in arrival order.
using FrameList = std::deque<FrameBuffer>;

inline FrameBuffer makeFrameBuffer() { return std::make_shared<std::vector<std::uint8_t>>(); }

inline FrameBuffer makeFrameBuffer(std::string_view bytes) {
    return std::make_shared<std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
}

}  // namespace vornix
