// Texts from outside (a revision, a port's path, a station's name) as UTF-8 that keeps every
// byte: a byte that is not part of well-formed UTF-8 becomes the private-use character
// U+10FF00 + the byte (U+10FF80..U+10FFFF), and a character of the text that is itself in
// U+10FF00..U+10FFFF is written after the marker U+10FF00. No two byte strings give the same
// text, and bytesOfMarkedText gives the bytes back. The JSON output and the records' database
// columns use this one form. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vornix {

inline constexpr std::uint32_t BYTE_MARKER_BASE = 0x10FF00;

// The code point of the well-formed UTF-8 sequence at `text[i]` and its length; length 0 when
// the byte there starts none (overlong forms, surrogates and code points past U+10FFFF are not
// well-formed).
struct Utf8Sequence {
    std::uint32_t code = 0;
    std::size_t length = 0;
};
Utf8Sequence utf8SequenceAt(std::string_view text, std::size_t i);

void appendUtf8(std::string& out, std::uint32_t code);

// The UTF-8 form of `bytes` described above.
std::string markedText(std::string_view bytes);

// The bytes of a text markedText wrote; a text it did not write is kept as it is.
std::string bytesOfMarkedText(std::string_view text);

}  // namespace vornix
