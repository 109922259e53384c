/*
 * Carries arbitrary bytes through valid UTF-8 text and back. markedText() turns each byte that is
 * not part of a valid sequence into the character BYTE_MARKER_BASE plus its value, and puts a bare
 * BYTE_MARKER_BASE before real characters from that code up, so the two cannot be confused.
 * bytesOfMarkedText() undoes both; the two share one strict decoder, whose length 0 means "no
 * valid sequence here".
 */
#include "support/ByteMarkers.h"

namespace vornix {

// Needs i < text.size(). Only the second byte has a range that depends on the lead. For E2 82 AC,
// the lead gives 2, then 0x82, then 0x20AC.
Utf8Sequence utf8SequenceAt(std::string_view text, std::size_t i) {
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
    // The length is tested first, so a sequence cut off by the end of the text is refused without
    // reading past it.
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) return {};
    for (std::size_t k = 1; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return {};
        code = (code << 6) | (byte(i + k) & 0x3Fu);
    }
    return {code, length};
}

void appendUtf8(std::string& out, std::uint32_t code) {
    const auto put = [&](std::uint32_t value) { out.push_back(static_cast<char>(value)); };
    if (code < 0x80) {
        put(code);
    } else if (code < 0x800) {
        put(0xC0 | (code >> 6));
        put(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        put(0xE0 | (code >> 12));
        put(0x80 | ((code >> 6) & 0x3F));
        put(0x80 | (code & 0x3F));
    } else {
        put(0xF0 | (code >> 18));
        put(0x80 | ((code >> 12) & 0x3F));
        put(0x80 | ((code >> 6) & 0x3F));
        put(0x80 | (code & 0x3F));
    }
}

std::string markedText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Sequence sequence = utf8SequenceAt(bytes, i);
        if (sequence.length == 0) {
            appendUtf8(text, BYTE_MARKER_BASE + static_cast<unsigned char>(bytes[i]));
            // Moves on one byte only, so decoding resumes right after it: E2 82 41 gives two
            // markers and then a plain A.
            ++i;
            continue;
        }
        if (sequence.code >= BYTE_MARKER_BASE) appendUtf8(text, BYTE_MARKER_BASE);  // a character
        text.append(bytes.substr(i, sequence.length));
        i += sequence.length;
    }
    return text;
}

std::string bytesOfMarkedText(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Sequence sequence = utf8SequenceAt(text, i);
        if (sequence.length == 0) {  // not written by markedText: kept as it is
            bytes.push_back(text[i++]);
            continue;
        }
        // The pair is consumed together and only its second character is kept; a lone
        // BYTE_MARKER_BASE falls through and is copied unchanged.
        if (sequence.code == BYTE_MARKER_BASE && i + sequence.length < text.size()) {
            const Utf8Sequence next = utf8SequenceAt(text, i + sequence.length);
            if (next.length > 0 && next.code >= BYTE_MARKER_BASE) {  // a character of the range
                bytes.append(text.substr(i + sequence.length, next.length));
                i += sequence.length + next.length;
                continue;
            }
        }
        // A marker stands for a byte of 0x80 or more, as ASCII always decodes; the first test also
        // keeps the unsigned subtraction from wrapping.
        if (sequence.code > BYTE_MARKER_BASE && sequence.code - BYTE_MARKER_BASE >= 0x80) {
            bytes.push_back(static_cast<char>(sequence.code - BYTE_MARKER_BASE));
        } else {
            bytes.append(text.substr(i, sequence.length));
        }
        i += sequence.length;
    }
    return bytes;
}

}  // namespace vornix
