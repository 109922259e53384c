#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/Converter.h"

namespace vornix {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies by length, so NUL bytes inside the text survive, and values above 127 become the matching
// unsigned bytes.
Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

const Converter& converter() { return Converter::getInstance(); }

TEST(ConverterTest, SharedInstanceIsAlwaysTheSame) {
    EXPECT_EQ(&Converter::getInstance(), &Converter::getInstance());
}

// Each byte becomes two lowercase digits with a leading zero kept, so 0x0F gives "0f". A
// FrameBuffer that holds nothing gives empty text, as an empty vector does.
TEST(ConverterTest, BytesToByteString) {
    const std::vector<std::pair<Bytes, std::string>> cases = {
        {{0x00, 0x0F, 0x10, 0xFF}, "000f10ff"},
        {{0x56, 0x0A, 0x0D}, "560a0d"},
        {{0x53, 0x31, 0x35, 0x30, 0x0A, 0x0D}, "533135300a0d"},
        {{}, ""},
    };
    for (const auto& [bytes, hex] : cases) EXPECT_EQ(converter().bytesToByteString(bytes), hex);
    EXPECT_EQ(converter().bytesToByteString(makeFrameBuffer("B\n\r")), "420a0d");
    EXPECT_EQ(converter().bytesToByteString(FrameBuffer{}), "");
}

// A frame's log text keeps every byte: NUL and other controls are shown, not cut or passed raw.
TEST(ConverterTest, BytesToLogTextShowsEveryByteAndKeepsTheTerminator) {
    // The row with a NUL passes its length, 7, because construction from a plain literal would
    // stop at the NUL and lose the part under test.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"v,1332\n\r", "v,1332\n\r"},
        {std::string("b,1\0x\n\r", 7), "b,1\\x00x\n\r"},        // NUL: the rest is kept
        {"b,\x01\x1b[2K\x7f\n\r", "b,\\x01\\x1b[2K\\x7f\n\r"},  // controls and DEL
        {"a\rbc\n\r", "a\\x0dbc\n\r"},                          // a CR inside
        {"b,\xff\xc3\xa9\n\r", "b,\\xff\\xc3\\xa9\n\r"},        // above 127
        {"b,1\r\n", "b,1\\x0d\\x0a"},                           // not the LF CR terminator
        {"\n\r", "\n\r"},
        {"", ""},
    };
    for (const auto& [frame, text] : cases)
        EXPECT_EQ(converter().bytesToLogText(bytesOf(frame)), text);
}

// Digits are read in pairs and either case is accepted. An odd length rejects the whole text,
// whereas a bad pair still produces a byte: "1z" gives 0x01 and "zz" gives 0x00. Callers therefore
// can't detect bad digits from the result.
TEST(ConverterTest, ByteStringToBytes) {
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"420a0d", {0x42, 0x0A, 0x0D}},
        {"420A0D", {0x42, 0x0A, 0x0D}},
        {"420", {}},     // odd length
        {"zz", {0x00}},  // no digit at all
        {"1z", {0x01}},  // reading stops at the first non-digit
        {" 1", {0x01}},  // leading white space is accepted
        {"-1", {0xFF}},  // a sign is accepted; low 8 bits kept
        {"", {}},
    };
    for (const auto& [hex, bytes] : cases)
        EXPECT_EQ(converter().byteStringToBytes(hex), bytes) << hex;

    // Round trip over every byte value: 256 bytes become 512 digits and must come back unchanged.
    Bytes every(256);
    for (std::size_t i = 0; i < every.size(); ++i) every[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(converter().byteStringToBytes(converter().bytesToByteString(every)), every);
}

// Only a first byte 02 and a last byte 03 turn into markers; the rest stays hex. In "0303" the
// first pair is not last, so the result is "03[ETX]".
TEST(ConverterTest, PrintableStrings) {
    const std::vector<std::pair<std::string, std::string>> hexCases = {
        {"024103", "[STX]41[ETX]"},
        {"410241", "410241"},  // 02 only counts at the start, 03 only at the end
        {"030241", "030241"},
        {"02", "[STX]"},
        {"03", "[ETX]"},
        {"0303", "03[ETX]"},
        {"02410", ""},  // odd length
        {"", ""},
    };
    for (const auto& [hex, printable] : hexCases) {
        EXPECT_EQ(converter().byteStringToPrintableString(hex), printable) << hex;
    }

    // The same rules starting from raw bytes, where an odd digit count can't occur.
    const std::vector<std::pair<Bytes, std::string>> byteCases = {
        {{0x02, 0x41, 0x03}, "[STX]41[ETX]"},
        {{0x03}, "[ETX]"},
        {{0x02}, "[STX]"},
        {{0x02, 0x02}, "[STX]02"},
        {{0x03, 0x03}, "03[ETX]"},
        {{0x0A, 0xFF}, "0aff"},
        {{}, ""},
    };
    for (const auto& [bytes, printable] : byteCases) {
        EXPECT_EQ(converter().bytesToPrintableString(bytes), printable) << printable;
    }
}

// Encoding works byte by byte with uppercase hex digits. The percent sign is itself encoded, so "a
// b%c" becomes "a%20b%25c" and already encoded text would be encoded again.
TEST(ConverterTest, UrlEncodeKeepsOnlyUnreservedCharacters) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"AZaz09-._~", "AZaz09-._~"},
        {":/?#[]@", "%3A%2F%3F%23%5B%5D%40"},
        {"!$&'()*+,;=", "%21%24%26%27%28%29%2A%2B%2C%3B%3D"},
        {"a b%c", "a%20b%25c"},
        {"\xC3\xA9", "%C3%A9"},  // each byte of the UTF-8 form
        {"", ""},
    };
    for (const auto& [value, encoded] : cases)
        EXPECT_EQ(converter().urlEncodeValue(value), encoded) << value;
}

// Both indexes are inclusive: 1 to 2 yields two bytes, "BC". The range 0 to 4 covers all five
// bytes but ends at the zero in position 3, while a range starting at 4 lies behind that zero and
// gives "D".
TEST(ConverterTest, GetStringStopsAtZeroAndGivesEmptyTextOutsideTheBytes) {
    const Bytes abc0d = {'A', 'B', 'C', 0x00, 'D'};
    EXPECT_EQ(Converter::getString(abc0d, 0, 4), "ABC");
    EXPECT_EQ(Converter::getString(abc0d, 1, 2), "BC");
    EXPECT_EQ(Converter::getString(abc0d, 4, 4), "D");
    EXPECT_EQ(Converter::getString(abc0d, 3, 1), "");   // last below first
    EXPECT_EQ(Converter::getString(abc0d, 4, 9), "");   // past the end
    EXPECT_EQ(Converter::getString(abc0d, -1, 1), "");  // before the start
    // Bytes are taken as Latin-1 and returned as UTF-8, so the single byte 0xE9 grows to two.
    EXPECT_EQ(Converter::getString(Bytes{0x41, 0xE9}, 0, 1), "A\xC3\xA9");
}

TEST(ConverterTest, GetLatin1StringDecodesAndThrowsForRangesOutsideTheBytes) {
    const Bytes aeb = {0x41, 0xE9, 0x42};
    // The expected literal is split because B is a hex digit and would otherwise be absorbed into
    // the \xA9 escape.
    EXPECT_EQ(Converter::getLatin1String(aeb, 0, 2),
              "A\xC3\xA9"
              "B");
    EXPECT_EQ(Converter::getLatin1String(aeb, 1, 1), "\xC3\xA9");
    // The length is last - first + 1, here 2 - 3 + 1 = 0, and a start equal to the size is still
    // allowed.
    EXPECT_EQ(Converter::getLatin1String(aeb, 3, 2), "");  // empty range at the end
    EXPECT_EQ(Converter::getLatin1String(Bytes{0x41, 0x00, 0x42}, 0, 2), "A");

    // With three bytes, valid indexes are 0 to 2. The pair {2, 0} has length -1, {3, 3} asks for
    // one byte past the end, and {4, 3} is empty but starts beyond the end, so it throws where {3,
    // 2} does not.
    const std::vector<std::pair<std::int32_t, std::int32_t>> outside = {
        {0, 3}, {-1, 1}, {2, 0}, {3, 3}, {4, 3}};
    for (const auto& [first, last] : outside) {
        EXPECT_THROW(Converter::getLatin1String(aeb, first, last), std::out_of_range)
            << first << ".." << last;
    }
}

TEST(ConverterTest, GetUIntReadsInMachineOrderAndThrowsOutsideTheBytes) {
    // The expected values hold on a little-endian machine, where the first byte is the lowest.
    EXPECT_EQ(Converter::getUInt32(Bytes{0x01, 0x00, 0x00, 0x00}, 0), 1);
    // The offset counts bytes and needs no alignment: reading at 1 skips 0xAA and takes the next
    // four.
    EXPECT_EQ(Converter::getUInt32(Bytes{0xAA, 0x78, 0x56, 0x34, 0x12}, 1), 0x12345678);
    EXPECT_EQ(Converter::getUInt32(Bytes{0xFF, 0xFF, 0xFF, 0xFF}, 0), -1);
    // Offset 1 needs bytes 1 to 4, but the last index is 3; the whole four-byte range is checked,
    // not just its start.
    EXPECT_THROW(Converter::getUInt32(Bytes{0x01, 0x00, 0x00, 0x00}, 1), std::out_of_range);
    EXPECT_THROW(Converter::getUInt32(Bytes{0x01, 0x00, 0x00}, 0), std::out_of_range);
    EXPECT_THROW(Converter::getUInt32(Bytes{0x01, 0x00, 0x00, 0x00}, -1), std::out_of_range);

    // The byte is not sign-extended: 0xFF gives 255, not -1.
    EXPECT_EQ(Converter::getUInt8(Bytes{0x10, 0xFF}, 1), 255);
    EXPECT_EQ(Converter::getUInt8(Bytes{0x10, 0xFF}, 0), 16);
    EXPECT_THROW(Converter::getUInt8(Bytes{0x10, 0xFF}, 2), std::out_of_range);
    EXPECT_THROW(Converter::getUInt8(Bytes{0x10, 0xFF}, -1), std::out_of_range);
    EXPECT_THROW(Converter::getUInt8(Bytes{}, 0), std::out_of_range);
}

TEST(ConverterTest, Base64DecodesTolerantly) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"TWFu", "Man"},
        {"TWE=", "Ma"},
        {"TQ==", "M"},
        {"TW Fu", "Man"},          // white space skipped
        {"TW\r\nFu", "Man"},       // line breaks skipped
        {"TW*F\xC3\xA9u", "Man"},  // other characters skipped
        // Every byte is looked at, so that text after non-ASCII characters is not lost.
        {"\xC3\xA9\xC3\xA9TWFu", "Man"},
        {"=TWFu", ""},             // "=" ends decoding at once
        {"TWFuTQ==TWFu", "ManM"},  // nothing after the first "=" is read
        {"TWFuTW", "Man"},         // leftover values without "=" are dropped
        {"TWFuT=", "Man"},         // a single pending value carries no byte
        {"", ""},
        {"TWFuIGlzIGRpc3Rpbmd1aXNoZWQ=", "Man is distinguished"},
    };
    for (const auto& [text, decoded] : cases) {
        EXPECT_EQ(Converter::base64DataFromString(std::string_view(text)), bytesOf(decoded))
            << text;
    }
    EXPECT_TRUE(Converter::base64DataFromString(std::nullopt).empty());
}

}  // namespace
}  // namespace vornix
