// Stateless conversions between bytes and text: hex text for the log, printable frame text,
// percent escapes, values read out of a byte sequence and tolerant Base64 decoding.
// Safe on any thread; the shared instance is created once and never destroyed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/FrameBuffer.h"

namespace vornix {

class Converter {
public:
    using Bytes = std::span<const std::uint8_t>;

    static Converter& getInstance();

    // Two lower-case hex digits per byte, nothing between them: 42 0A 0D gives "420a0d".
    std::string bytesToByteString(Bytes bytes) const;
    std::string bytesToByteString(const FrameBuffer& frame) const;  // absent frame: ""
    // Pairs of hex digits back to bytes (either case); an odd length gives no bytes. Each pair
    // is read like strtol in base 16, so "zz" gives 00 and "1z" gives 01.
    std::vector<std::uint8_t> byteStringToBytes(std::string_view text) const;
    // Hex text with a leading "02" shown as [STX] and a trailing "03" as [ETX].
    std::string byteStringToPrintableString(std::string_view text) const;
    // Bytes as hex text, a leading 0x02 shown as [STX] and a trailing 0x03 as [ETX].
    std::string bytesToPrintableString(Bytes bytes) const;
    // A frame as the text of one log line, never cut: printable ASCII as it stands, every other
    // byte (NUL and other controls, DEL, bytes above 127) as \xNN in lower-case hex, except the
    // LF CR that ends a frame, which stays as it is: "b,1" 00 0A 0D gives "b,1\x00" LF CR.
    std::string bytesToLogText(Bytes bytes) const;
    // Percent escapes (upper-case hex, per UTF-8 byte) for all but A-Z a-z 0-9 - . _ ~.
    std::string urlEncodeValue(std::string_view value) const;

    // Bytes minIndex..maxIndex (both included) as characters, ending early at a zero byte.
    // Bytes 0x80 and above become their Latin-1 character (in UTF-8). Indices outside the
    // sequence give the empty text, as a failure while building the text does.
    static std::string getString(Bytes bytes, std::int32_t minIndex, std::int32_t maxIndex);
    // Bytes minIndex..maxIndex decoded as zero-terminated Latin-1; the result is UTF-8.
    // Throws std::out_of_range when the range does not lie within the sequence.
    static std::string getLatin1String(Bytes bytes, std::int32_t minIndex, std::int32_t maxIndex);
    // Four bytes at minIndex in the machine's byte order. Throws std::out_of_range.
    static std::int32_t getUInt32(Bytes bytes, std::int32_t minIndex);
    // The byte at minIndex, 0 to 255. Throws std::out_of_range.
    static std::int32_t getUInt8(Bytes bytes, std::int32_t minIndex);
    // Tolerant Base64: characters outside the alphabet are skipped, the first "=" ends it.
    static std::vector<std::uint8_t> base64DataFromString(
        const std::optional<std::string_view>& text);

    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

private:
    Converter() = default;
};

}  // namespace vornix
