/*
 * Converts event kinds, raw bytes, texts and times to the form they take in a session file, and
 * kinds and bytes back again. Port data and ordinary text take different routes: sessionDataText
 * treats each byte as the character of the same number, which sessionDataBytes reverses once a
 * JSON parser has undone the escapes, while jsonQuoted expects UTF-8 and preserves its characters.
 * Both routes escape through appendEscaped. The functions share only a constant table, so they may
 * be called in any order.
 */
#include "link/SessionFormat.h"

#include <array>
#include <cstdio>
#include <utility>

namespace vornix {

namespace {

// Searched in both directions, so each kind and each name must appear once. The size must match
// the rows: a spare entry would hold a null name. A kind without a row is written as "unknown",
// which sessionEventKind does not accept.
constexpr std::array<std::pair<SessionEventKind, const char*>, 10> kNames{{
    {SessionEventKind::Open, "open"},
    {SessionEventKind::Attach, "attach"},
    {SessionEventKind::OpenFailed, "open-failed"},
    {SessionEventKind::Write, "write"},
    {SessionEventKind::WriteFailed, "write-failed"},
    {SessionEventKind::Read, "read"},
    {SessionEventKind::HangUp, "hang-up"},
    {SessionEventKind::TimeOut, "time-out"},
    {SessionEventKind::Close, "close"},
    {SessionEventKind::End, "end"},
}};

void appendEscaped(std::string& out, unsigned char byte) {
    switch (byte) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            break;
    }
    if (byte >= 0x20 && byte < 0x7F) {
        out.push_back(static_cast<char>(byte));
        return;
    }
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(byte));
    out += escaped;
}

// The length of the well-formed UTF-8 sequence `text` starts with (2 to 4), or 0.
std::size_t utf8SequenceLength(std::string_view text) {
    // The text must not be empty, as its first byte is read unchecked.
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t length = (lead >> 5) == 0x6    ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    if (length == 0 || length > text.size()) return 0;
    // The mask keeps the lead byte's payload bits, and each following byte adds six. For E2 82 AC
    // the length is 3 and the mask 0x0F, so the code grows from 0x2 to 0x82 to 0x20AC.
    std::uint32_t code = lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[k]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3Fu);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // C0 AF, for example, decodes to 0x2F, below the 0x80 a two-byte sequence must reach, and is
    // rejected.
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

const char* sessionEventName(SessionEventKind kind) {
    for (const auto& [known, name] : kNames) {
        if (known == kind) return name;
    }
    return "unknown";
}

std::optional<SessionEventKind> sessionEventKind(std::string_view name) {
    for (const auto& [kind, known] : kNames) {
        if (name == known) return kind;
    }
    return std::nullopt;
}

std::string sessionDataText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + 8);
    for (const char c : bytes) appendEscaped(out, static_cast<unsigned char>(c));
    return out;
}

std::optional<std::string> sessionDataBytes(std::string_view utf8) {
    std::string bytes;
    bytes.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            bytes.push_back(static_cast<char>(lead));
            continue;
        }
        // U+0080..U+00FF are the two-byte sequences C2 xx and C3 xx; anything else is no byte.
        if ((lead != 0xC2 && lead != 0xC3) || i + 1 >= utf8.size()) return std::nullopt;
        const auto next = static_cast<unsigned char>(utf8[i + 1]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        // The lead's low two bits become the top two of the byte: C3 A9 gives 0xC0 | 0x29, which
        // is 0xE9.
        bytes.push_back(static_cast<char>(((lead & 0x03u) << 6) | (next & 0x3Fu)));
        ++i;
    }
    return bytes;
}

std::string jsonQuoted(std::string_view text) {
    std::string out = "\"";
    // The loop header does not advance the index, so every branch must.
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            appendEscaped(out, byte);
            ++i;
            continue;
        }
        // A well-formed UTF-8 sequence passes as it is; a stray byte (a path is any bytes)
        // becomes U+FFFD, so that the line stays valid JSON.
        const std::size_t length = utf8SequenceLength(text.substr(i));
        if (length == 0) {
            out += "\ufffd";
            // Only the one bad byte is consumed, so what follows is examined afresh: E2 41 yields
            // U+FFFD and then a plain A.
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    out.push_back('"');
    return out;
}

std::string sessionSeconds(std::int64_t microseconds) {
    const bool negative = microseconds < 0;
    // The sign is split off because whole seconds alone would lose it: -500000 has 0 whole
    // seconds, yet must read -0.500000. Integer arithmetic keeps all six decimals exact.
    const auto magnitude = static_cast<unsigned long long>(negative ? -microseconds : microseconds);
    char text[40];
    std::snprintf(text, sizeof text, "%s%llu.%06llu", negative ? "-" : "", magnitude / 1000000,
                  magnitude % 1000000);
    return text;
}

}  // namespace vornix
