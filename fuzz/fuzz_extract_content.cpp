// Fuzz target: unpacking the content of a reply and building a request frame, on arbitrary
// bytes. The content is the frame without its first two and last two bytes, absent for 4
// bytes or fewer; a request frame is letter, content, LF, CR.
#include <algorithm>

#include "FuzzInput.h"
#include "link/DeviceProtocol.h"

using namespace vornix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto frame = std::make_shared<std::vector<std::uint8_t>>(data, data + size);
    FrameBuffer content = DeviceProtocol::extractContent(frame);
    if (size <= 4) {
        fuzz::check(content == nullptr, "content present for a frame of 4 bytes or fewer");
    } else {
        fuzz::check(content != nullptr, "content absent for a frame longer than 4 bytes");
        fuzz::check(content->size() == size - 4, "content length is not L - 4");
        fuzz::check(std::equal(content->begin(), content->end(), data + 2), "content bytes differ");
        fuzz::check(content != frame, "content must be a new buffer");
    }
    fuzz::check(frame->size() == size, "extractContent changed its frame");

    if (size == 0) return 0;
    const std::uint8_t letter = data[0];
    const std::uint8_t* body = data + 1;
    const std::size_t bodyLength = size - 1;
    FrameBuffer request = DeviceProtocol::createFrame(letter, body, bodyLength);
    fuzz::check(request && request->size() == bodyLength + 3, "request frame length");
    fuzz::check((*request)[0] == letter, "request letter");
    fuzz::check(std::equal(body, body + bodyLength, request->begin() + 1), "request content");
    fuzz::check((*request)[bodyLength + 1] == 0x0A && (*request)[bodyLength + 2] == 0x0D,
                "request terminator");
    // Content absent: only the letter and the terminator, whatever length is given.
    FrameBuffer bare = DeviceProtocol::createFrame(letter, nullptr, bodyLength);
    fuzz::check(bare && bare->size() == 3, "request without content is 3 bytes");
    return 0;
}
