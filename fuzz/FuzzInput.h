// Helpers shared by the fuzz targets: cutting one fuzz input into several frames, and the
// reference rules the targets compare the real code with. Used by the fuzz programs and by
// the corpus replay in the normal test suite; single-threaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "support/FrameBuffer.h"

namespace vornix::fuzz {

// Stops the run with a message: the fuzzer (and the replay) count an abort as a finding.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

inline void check(bool condition, const char* what) {
    if (!condition) fail(what);
}

// Splits an input into chunks: each chunk is one length byte (its low 6 bits; targets may give
// bit 0x40 a meaning of their own) followed by that many bytes; a short tail becomes the last
// chunk. Keeps seeds easy to write by hand.
inline std::vector<std::vector<std::uint8_t>> chunks(const std::uint8_t* data, std::size_t size) {
    std::vector<std::vector<std::uint8_t>> out;
    std::size_t i = 0;
    while (i < size) {
        const std::size_t length = data[i++] % 64u;
        const std::size_t take = length < size - i ? length : size - i;
        out.emplace_back(data + i, data + i + take);
        i += take;
    }
    return out;
}

// The same chunks with the device's terminator (LF CR) appended to each, as the read thread
// publishes frames.
inline FrameList terminatedFrames(const std::uint8_t* data, std::size_t size) {
    FrameList frames;
    for (auto& chunk : chunks(data, size)) {
        chunk.push_back(0x0A);
        chunk.push_back(0x0D);
        frames.push_back(std::make_shared<std::vector<std::uint8_t>>(std::move(chunk)));
    }
    return frames;
}

// Reference for the numeric test, built on the C library: strtoll reads the same white space,
// sign and digits; the value then saturates to 32 bits and keeps its low 16 bits.
inline bool referenceNumeric(std::string_view text, std::uint16_t& value) {
    const std::string copy(text);  // strtoll needs a terminated string; a NUL ends the digits too
    const char* begin = copy.c_str();
    const char* p = begin;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    if (*p == '+' || *p == '-') ++p;
    if (*p < '0' || *p > '9') return false;
    char* end = nullptr;
    long long wide = std::strtoll(begin, &end, 10);
    if (wide > 2147483647LL) wide = 2147483647LL;
    if (wide < -2147483648LL) wide = -2147483648LL;
    value = static_cast<std::uint16_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(wide)) &
                                       0xFFFFu);
    return true;
}

// The reference of a reply's number: numeric as above, and the integer itself within 0..65535.
inline bool referenceReplyValue(std::string_view text, std::uint16_t& value) {
    const std::string copy(text);
    const char* p = copy.c_str();
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    if (*p == '+' || *p == '-') ++p;
    if (*p < '0' || *p > '9') return false;
    const long long wide = std::strtoll(copy.c_str(), nullptr, 10);
    if (wide < 0 || wide > 65535) return false;
    value = static_cast<std::uint16_t>(wide);
    return true;
}

inline bool isReplyStart(std::uint8_t byte) {
    return std::string_view("bciIrlstovnmz").find(static_cast<char>(byte)) !=
           std::string_view::npos;
}

inline std::string asText(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The text with every occurrence of `what` taken out: the occurrences are those std::string::find
// meets searching on from the end of the previous one (so they do not overlap), and what is
// left of the text is not searched again.
inline std::string removeAll(const std::string& text, const std::string& what) {
    if (what.empty()) return text;
    std::string kept;
    std::size_t from = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, from)) {
        kept.append(text, from, at - from);
        from = at + what.size();
    }
    kept.append(text, from, std::string::npos);
    return kept;
}

// The device's reply rules, spelled out byte by byte. A reply is at least four bytes: a reply
// letter, a separator, content, LF CR. The exchange accepts ',' after the letter or ':' as the
// second or third byte (the infra-red reply); a frame nobody asked for is well formed only with
// ',' after the letter.
inline bool endsWithTerminator(const std::vector<std::uint8_t>& frame) {
    return frame.size() >= 4 && frame[frame.size() - 2] == '\n' && frame.back() == '\r';
}
inline bool referenceValidReply(const std::vector<std::uint8_t>& frame) {
    return endsWithTerminator(frame) && isReplyStart(frame[0]) &&
           (frame[1] == ',' || frame[1] == ':' || frame[2] == ':');
}
inline bool referenceWellFormed(const std::vector<std::uint8_t>& frame) {
    return endsWithTerminator(frame) && isReplyStart(frame[0]) && frame[1] == ',';
}

}  // namespace vornix::fuzz
