/*
 * Converts bytes to readable text and back, and reads strings and numbers out of byte sequences.
 * No method keeps state between calls, so the one shared instance needs no lock. Hex output goes
 * through one helper and Latin-1 decoding through another, which keeps the formats alike across
 * methods. Bad input is handled per method: some return an empty result, some skip what they
 * cannot read, and the strict readers throw std::out_of_range.
 */
#include "support/Converter.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace vornix {

namespace {

constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kUpperHex[] = "0123456789ABCDEF";

// High half first, so 0x0A gives "0a" and each byte takes exactly two characters.
void appendHex(std::string& text, std::uint8_t byte) {
    text.push_back(kLowerHex[byte >> 4]);
    text.push_back(kLowerHex[byte & 0x0F]);
}

// A Latin-1 character code as UTF-8.
void appendLatin1(std::string& text, std::uint8_t byte) {
    if (byte < 0x80) {
        text.push_back(static_cast<char>(byte));
    } else {
        // Codes from 0x80 up need two UTF-8 bytes: 0xE9 has top bits 3 and low bits 0x29, giving
        // C3 A9.
        text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
        text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
}

// Compares ASCII ranges directly, so the result does not depend on the locale as std::isalnum
// would.
bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// The Base64 value of a byte, -1 for a byte outside the alphabet.
int base64Value(std::uint8_t c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

Converter& Converter::getInstance() {
    // Never destroyed, as the Logger that uses it from any thread until the process ends.
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory)
    static Converter* const sharedConverter = new Converter();
    return *sharedConverter;
}

std::string Converter::bytesToByteString(Bytes bytes) const {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) appendHex(text, byte);
    return text;
}

std::string Converter::bytesToByteString(const FrameBuffer& frame) const {
    return frame ? bytesToByteString(Bytes(*frame)) : std::string{};
}

std::string Converter::bytesToLogText(Bytes bytes) const {
    // The size test comes first because size() - 2 is unsigned and would wrap on a shorter frame.
    const bool terminated =
        bytes.size() >= 2 && bytes[bytes.size() - 2] == 0x0A && bytes[bytes.size() - 1] == 0x0D;
    const Bytes body = terminated ? bytes.first(bytes.size() - 2) : bytes;
    std::string text;
    // Only a lower bound: an escaped byte takes four characters.
    text.reserve(bytes.size());
    for (const std::uint8_t byte : body) {
        if (byte >= 0x20 && byte < 0x7F) {
            text.push_back(static_cast<char>(byte));
        } else {
            text += "\\x";
            appendHex(text, byte);
        }
    }
    if (terminated) text += "\n\r";
    return text;
}

std::vector<std::uint8_t> Converter::byteStringToBytes(std::string_view text) const {
    std::vector<std::uint8_t> bytes;
    if (text.size() % 2 != 0) return bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        // strtol needs a terminated string, which a string_view does not promise, so each pair is
        // copied out.
        const char pair[3] = {text[i], text[i + 1], '\0'};
        const long value = std::strtol(pair, nullptr, 16);
        bytes.push_back(static_cast<std::uint8_t>(static_cast<unsigned long>(value) & 0xFFu));
    }
    return bytes;
}

std::string Converter::byteStringToPrintableString(std::string_view text) const {
    std::string printable;
    if (text.size() % 2 != 0) return printable;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const std::string_view pair = text.substr(i, 2);
        if (i == 0 && pair == "02") {
            // Only the position decides: a "02" further in or a "03" before the end stays as hex
            // digits.
            printable += "[STX]";
        } else if (i == text.size() - 2 && pair == "03") {
            printable += "[ETX]";
        } else {
            printable += pair;
        }
    }
    return printable;
}

std::string Converter::bytesToPrintableString(Bytes bytes) const {
    std::string printable;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 0 && bytes[i] == 0x02) {
            printable += "[STX]";
        } else if (i == bytes.size() - 1 && bytes[i] == 0x03) {
            printable += "[ETX]";
        } else {
            appendHex(printable, bytes[i]);
        }
    }
    return printable;
}

std::string Converter::urlEncodeValue(std::string_view value) const {
    std::string encoded;
    encoded.reserve(value.size());
    for (const char ch : value) {
        // A plain char may be negative, which would break the table lookups below; as unsigned,
        // 0xC3 becomes %C3.
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            encoded.push_back(ch);
        } else {
            encoded.push_back('%');
            encoded.push_back(kUpperHex[c >> 4]);
            encoded.push_back(kUpperHex[c & 0x0F]);
        }
    }
    return encoded;
}

std::string Converter::getString(Bytes bytes, std::int32_t minIndex, std::int32_t maxIndex) {
    std::string text;
    // The 64-bit index lets maxIndex be the largest int32 without the increment overflowing. A
    // maxIndex below minIndex gives the empty text.
    for (std::int64_t i = minIndex; i <= maxIndex; ++i) {
        // Leaving the sequence discards what was gathered, unless a zero byte ended the text
        // earlier: for the range 0 to 9, 41 00 gives "A" but 41 42 gives "".
        if (i < 0 || static_cast<std::uint64_t>(i) >= bytes.size()) return "";
        const std::uint8_t byte = bytes[static_cast<std::size_t>(i)];
        if (byte == 0) break;
        appendLatin1(text, byte);
    }
    return text;
}

std::string Converter::getLatin1String(Bytes bytes, std::int32_t minIndex, std::int32_t maxIndex) {
    // Computed in 64 bits so that extreme indices cannot overflow. A maxIndex of minIndex - 1
    // gives count 0, which is accepted and yields the empty text.
    const std::int64_t count = std::int64_t{maxIndex} - minIndex + 1;
    // The whole range is checked before decoding, so unlike in getString an early zero byte does
    // not excuse a range that is too long.
    if (minIndex < 0 || count < 0 || minIndex + count > static_cast<std::int64_t>(bytes.size())) {
        throw std::out_of_range("Converter getLatin1String: range outside the bytes");
    }
    std::string text;
    for (const std::uint8_t byte :
         bytes.subspan(static_cast<std::size_t>(minIndex), static_cast<std::size_t>(count))) {
        if (byte == 0) break;  // decoding stops at the first zero byte
        appendLatin1(text, byte);
    }
    return text;
}

std::int32_t Converter::getUInt32(Bytes bytes, std::int32_t minIndex) {
    // Widened before adding 4, since an index near the int32 maximum would overflow.
    if (minIndex < 0 || std::int64_t{minIndex} + 4 > static_cast<std::int64_t>(bytes.size())) {
        throw std::out_of_range("Converter getUInt32: index outside the bytes");
    }
    std::uint32_t value = 0;
    // Copied rather than read through a cast pointer, because minIndex need not be aligned for a
    // 32-bit value.
    std::memcpy(&value, bytes.data() + minIndex, sizeof value);
    // Values of 0x80000000 and above come out negative: FF FF FF FF gives -1.
    return static_cast<std::int32_t>(value);
}

std::int32_t Converter::getUInt8(Bytes bytes, std::int32_t minIndex) {
    if (minIndex < 0 || static_cast<std::uint64_t>(minIndex) >= bytes.size()) {
        throw std::out_of_range("Converter getUInt8: index outside the bytes");
    }
    return bytes[static_cast<std::size_t>(minIndex)];
}

std::vector<std::uint8_t> Converter::base64DataFromString(
    const std::optional<std::string_view>& text) {
    std::vector<std::uint8_t> bytes;
    if (!text) return bytes;
    bytes.reserve(text->size() / 4 * 3);

    // Holds the current group of up to four 6-bit values; pending counts those filled.
    unsigned s[4] = {0, 0, 0, 0};
    std::size_t pending = 0;
    for (const char ch : *text) {
        const auto c = static_cast<std::uint8_t>(ch);
        if (c == '=') {
            // Two values carry one more byte, three carry two; a single value carries less
            // than a byte and is dropped.
            if (pending >= 2)
                bytes.push_back(static_cast<std::uint8_t>((s[0] << 2) | ((s[1] & 0x30) >> 4)));
            if (pending == 3)
                bytes.push_back(
                    static_cast<std::uint8_t>(((s[1] & 0x0F) << 4) | ((s[2] & 0x3C) >> 2)));
            return bytes;
        }
        const int value = base64Value(c);
        // Skipped characters do not advance pending, so line breaks inside the text leave the
        // grouping intact.
        if (value < 0) continue;
        s[pending++] = static_cast<unsigned>(value);
        if (pending == 4) {
            // Four 6-bit values make three bytes: "QUJD" is 16, 20, 9, 3 and gives 41 42 43.
            bytes.push_back(static_cast<std::uint8_t>((s[0] << 2) | ((s[1] & 0x30) >> 4)));
            bytes.push_back(static_cast<std::uint8_t>(((s[1] & 0x0F) << 4) | ((s[2] & 0x3C) >> 2)));
            bytes.push_back(static_cast<std::uint8_t>(((s[2] & 0x03) << 6) | (s[3] & 0x3F)));
            pending = 0;
        }
    }
    // Reached when the text has no "=". Values of an incomplete group are then dropped: "QUI"
    // gives no bytes, while "QUI=" gives 41 42.
    return bytes;
}

}  // namespace vornix
