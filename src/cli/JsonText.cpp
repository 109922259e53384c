/*
 * Writes a Json tree as one line of text by walking it recursively and appending to a single
 * string. Structure and strings are written here, and only values without text go to the library's
 * dump(), which by default throws on malformed UTF-8. appendString marks bytes that are not UTF-8
 * in a way that jsonTextBytes undoes after a reader has decoded the string.
 */
#include "cli/JsonText.h"

#include <cstdint>

#include "support/ByteMarkers.h"

namespace vornix::cli {

namespace {

void appendString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Sequence sequence = utf8SequenceAt(text, i);
        // A length of 0 means that no well-formed sequence starts here. One byte is marked and
        // skipped, so decoding resumes at the very next: a lone 0xFF becomes U+10FFFF.
        if (sequence.length == 0) {
            appendUtf8(out, BYTE_MARKER_BASE + static_cast<unsigned char>(text[i]));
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
        // Without the marker first, a U+10FFFF in the text would read back as the byte 0xFF. No
        // upper bound is needed, as Unicode ends at U+10FFFF.
        if (code >= BYTE_MARKER_BASE)
            appendUtf8(out, BYTE_MARKER_BASE);  // the marker: a character, not a byte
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

std::string jsonTextBytes(std::string_view decoded) { return bytesOfMarkedText(decoded); }

}  // namespace vornix::cli
