#include "records/StoredText.h"

#include <cstdint>

namespace vornix {

namespace {

constexpr std::uint32_t BYTE_BASE = 0x10FF00;  // U+10FF00 + a byte that is not UTF-8

// The code point of the well-formed UTF-8 sequence at `text[i]` and its length; length 0 when
// the byte there starts none.
struct Sequence {
    std::uint32_t code = 0;
    std::size_t length = 0;
};

Sequence utf8At(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    std::uint32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return {};
    }
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) return {};
    for (std::size_t k = 1; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return {};
        code = (code << 6) | (byte(i + k) & 0x3Fu);
    }
    return {code, length};
}

// Only code points of the private-use plane are written here (four bytes).
void appendPrivateUse(std::string& out, std::uint32_t code) {
    const auto put = [&](std::uint32_t value) { out.push_back(static_cast<char>(value)); };
    put(0xF0 | (code >> 18));
    put(0x80 | ((code >> 12) & 0x3F));
    put(0x80 | ((code >> 6) & 0x3F));
    put(0x80 | (code & 0x3F));
}

}  // namespace

std::string storedText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Sequence sequence = utf8At(bytes, i);
        if (sequence.length == 0) {
            appendPrivateUse(text, BYTE_BASE + static_cast<unsigned char>(bytes[i]));
            ++i;
            continue;
        }
        if (sequence.code >= BYTE_BASE) appendPrivateUse(text, BYTE_BASE);  // a character
        text.append(bytes.substr(i, sequence.length));
        i += sequence.length;
    }
    return text;
}

std::string bytesOfStoredText(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Sequence sequence = utf8At(text, i);
        if (sequence.length == 0) {  // not written by storedText: kept as it is
            bytes.push_back(text[i++]);
            continue;
        }
        if (sequence.code == BYTE_BASE && i + sequence.length < text.size()) {
            const Sequence next = utf8At(text, i + sequence.length);
            if (next.length > 0 && next.code >= BYTE_BASE) {  // a character of the range itself
                bytes.append(text.substr(i + sequence.length, next.length));
                i += sequence.length + next.length;
                continue;
            }
        }
        if (sequence.code > BYTE_BASE && sequence.code - BYTE_BASE >= 0x80) {
            bytes.push_back(static_cast<char>(sequence.code - BYTE_BASE));
        } else {
            bytes.append(text.substr(i, sequence.length));
        }
        i += sequence.length;
    }
    return bytes;
}

}  // namespace vornix
