#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/DeviceProtocol.h"
#include "link/Globals.h"

namespace vornix {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Readable frame text for failure messages: LF and CR spelled out.
std::string shown(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += "<LF>";
        else if (c == '\r')
            out += "<CR>";
        else
            out += c;
    }
    return out;
}

TEST(CreateFrameTest, LetterContentAndTerminator) {
    const std::uint8_t value[] = {'1', '5', '0'};
    struct Case {
        std::uint8_t letter;
        const std::uint8_t* content;
        std::uint64_t length;
        std::string frame;
    };
    const std::vector<Case> cases = {
        {READ_V_BATT_REQ, nullptr, 0, "V\n\r"},
        {READ_V_BATT_REQ, value, 0, "V\n\r"},    // content present, length 0
        {READ_V_BATT_REQ, nullptr, 5, "V\n\r"},  // content absent, a length given
        {SAVE_CURR_LIMIT_REQ, value, 3, "C150\n\r"},
        {SAVE_MOTOR_SPEED_REQ, value, 2, "S15\n\r"},  // only the given count is copied
    };
    for (const auto& c : cases) {
        const FrameBuffer frame = DeviceProtocol::createFrame(c.letter, c.content, c.length);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(*frame, bytesOf(c.frame)) << shown(c.frame);
    }
    EXPECT_EQ(*DeviceProtocol::createFrame(SAVE_MOTOR_SPEED_REQ, value, 3),
              (Bytes{0x53, 0x31, 0x35, 0x30, 0x0A, 0x0D}));
}

TEST(ResponseStartTest, ExactlyTheThirteenReplyStartCharacters) {
    const std::string starts = "bciIrlstovnmz";
    for (int byte = 0; byte < 256; ++byte) {
        const bool expected =
            byte != 0 && starts.find(static_cast<char>(byte)) != std::string::npos;
        EXPECT_EQ(DeviceProtocol::isResponseStart(static_cast<std::uint8_t>(byte)), expected)
            << byte;
    }
}

TEST(ExtractContentTest, ContentBetweenSeparatorAndTerminatorOrAbsent) {
    struct Case {
        std::string frame;
        std::optional<std::string> content;
    };
    const std::vector<Case> cases = {
        {"v,1332\n\r", "1332"},   {"b,7\n\r", "7"},
        {"b,\n\r", std::nullopt},  // 4 bytes
        {"b\n\r", std::nullopt},  {"", std::nullopt},
        {"IR: 12\n\r", ": 12"},  // the infra-red form: only the first two bytes are dropped
    };
    for (const auto& c : cases) {
        const FrameBuffer content = DeviceProtocol::extractContent(makeFrameBuffer(c.frame));
        if (!c.content) {
            EXPECT_EQ(content, nullptr) << shown(c.frame);
        } else {
            ASSERT_NE(content, nullptr) << shown(c.frame);
            EXPECT_EQ(*content, bytesOf(*c.content)) << shown(c.frame);
        }
    }
    EXPECT_EQ(DeviceProtocol::extractContent(FrameBuffer{}), nullptr);

    const FrameBuffer frame = makeFrameBuffer("s,150\n\r");
    const FrameBuffer content = DeviceProtocol::extractContent(frame);
    EXPECT_NE(content.get(), frame.get());  // a new buffer; the frame is left as it was
    EXPECT_EQ(*frame, bytesOf("s,150\n\r"));
}

// The exchange's reply check and the surplus-frame test side by side: they differ only in
// accepting ":" as the separator.
TEST(ReplyChecksTest, ReplyCheckAndWellFormednessTable) {
    struct Case {
        std::string frame;
        bool reply;
        bool wellFormed;
    };
    const std::vector<Case> cases = {
        {"v,12\n\r", true, true},   {"IR: 12\n\r", true, false},  // ":" at byte 2
        {"I:12\n\r", true, false},                                // ":" at byte 1
        {"v;12\n\r", false, false},                               // no separator
        {"v,12\r\n", false, false},                               // terminator bytes swapped
        {"B,12\n\r", false, false},                               // B is a request letter
        {"B,1\n\r", false, false},  {"x,12\n\r", false, false},
        {"v,12\n", false, false},  // one terminator byte missing
        {"v,\n\r", true, true},    // 4 bytes, empty content
        {"v\n\r", false, false},   // shorter than 4 bytes
        {"", false, false},         {"b,1.2\n\r", true, true},
        {"z,\n\r", true, true},     {"IMEAS: 5\n\r", false, false},  // a monitor frame is no reply
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeviceProtocol::isValidReply(bytesOf(c.frame)), c.reply) << shown(c.frame);
        EXPECT_EQ(DeviceProtocol::isWellFormed(c.frame), c.wellFormed) << shown(c.frame);
    }
}

}  // namespace
}  // namespace vornix
