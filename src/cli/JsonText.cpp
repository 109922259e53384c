#include "cli/JsonText.h"

#include <cstdint>

namespace vornix::cli {

namespace {

constexpr std::uint32_t kByteBase = 0x10FF00;  // U+10FF00 + a byte that is not UTF-8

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

void appendString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (std::size_t i = 0; i < text.size();) {
        const Sequence sequence = utf8At(text, i);
        if (sequence.length == 0) {
            appendUtf8(out, kByteBase + static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        const std::uint32_t code = sequence.code;
        i += sequence.length;
        switch (code) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\b':
                out += "\\b";
                continue;
            case '\f':
                out += "\\f";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            default:
                break;
        }
        if (code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F)) {
            out += "\\u00";
            out.push_back(kHex[code >> 4]);
            out.push_back(kHex[code & 0xF]);
            continue;
        }
        if (code >= kByteBase) appendUtf8(out, kByteBase);  // the marker: a character, not a byte
        appendUtf8(out, code);
    }
    out.push_back('"');
}

void appendValue(std::string& out, const Json& value) {
    if (value.is_string()) {
        appendString(out, value.get_ref<const std::string&>());
    } else if (value.is_object()) {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first) out.push_back(',');
            first = false;
            appendString(out, key);
            out.push_back(':');
            appendValue(out, member);
        }
        out.push_back('}');
    } else if (value.is_array()) {
        out.push_back('[');
        bool first = true;
        for (const auto& element : value) {
            if (!first) out.push_back(',');
            first = false;
            appendValue(out, element);
        }
        out.push_back(']');
    } else {
        out += value.dump();  // numbers, booleans and null hold no text
    }
}

}  // namespace

std::string jsonLine(const Json& value) {
    std::string out;
    appendValue(out, value);
    return out;
}

std::string jsonTextBytes(std::string_view decoded) {
    std::string bytes;
    bytes.reserve(decoded.size());
    for (std::size_t i = 0; i < decoded.size();) {
        const Sequence sequence = utf8At(decoded, i);
        if (sequence.length == 0) {  // not from jsonLine: kept as it is
            bytes.push_back(decoded[i++]);
            continue;
        }
        if (sequence.code == kByteBase && i + sequence.length < decoded.size()) {
            const Sequence next = utf8At(decoded, i + sequence.length);
            if (next.length > 0 && next.code >= kByteBase) {  // a character of the range itself
                bytes.append(decoded.substr(i + sequence.length, next.length));
                i += sequence.length + next.length;
                continue;
            }
        }
        if (sequence.code > kByteBase && sequence.code - kByteBase >= 0x80) {
            bytes.push_back(static_cast<char>(sequence.code - kByteBase));
        } else {
            bytes.append(decoded.substr(i, sequence.length));
        }
        i += sequence.length;
    }
    return bytes;
}

}  // namespace vornix::cli
