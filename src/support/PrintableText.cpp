#include "support/PrintableText.h"

namespace vornix {

namespace {

// Length of the well-formed UTF-8 sequence of two to four bytes at `text[i]`, or 0.
std::size_t utf8Length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    // U+0080..U+009F are control characters too (0x9B starts a control sequence on some
    // terminals).
    if (lead == 0xC2 && byte(i + 1) <= 0x9F) return 0;
    return length;
}

}  // namespace

std::string printableText(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            result.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        if (const std::size_t length = c >= 0x80 ? utf8Length(text, i) : 0; length > 0) {
            result.append(text.substr(i, length));
            i += length;
            continue;
        }
        result += "\\x";
        result.push_back(kHex[c >> 4]);
        result.push_back(kHex[c & 0xF]);
        ++i;
    }
    return result;
}

}  // namespace vornix
