/*
 * Runs the same texts through several number parsers, so that one row shows where their results
 * part. The table's parsers skip leading white space, take one sign directly before the digits and
 * stop at the first other character; they differ in how they treat a value beyond 16 bits.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "support/NumberText.h"

namespace vornix {
namespace {

TEST(NumberTextTest, NumericValueTable) {
    struct Case {
        std::string text;
        std::optional<std::int32_t> leading;
        std::optional<std::uint16_t> numeric;
        std::optional<std::uint16_t> reply;  // a device reply's number: only within 0..65535
    };
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    // 70000 keeps its low 16 bits, 70000 - 65536 = 4464, and -1 wraps to 65535; as a reply neither
    // has a value.
    const std::vector<Case> cases = {
        {"150", 150, 150, 150},
        {"0", 0, 0, 0},
        {"-1", -1, 65535, std::nullopt},
        {"70000", 70000, 4464, std::nullopt},
        {"65535", 65535, 65535, 65535},
        {"12abc", 12, 12, 12},
        {" +7", 7, 7, 7},
        {"\t\n 42\r\n", 42, 42, 42},
        {"0012", 12, 12, 12},
        {"99999999999", kMax, 65535,
         std::nullopt},  // saturates to the 32-bit maximum, then low 16 bits
        {"-99999999999", kMin, 0,
         std::nullopt},  // saturates to the 32-bit minimum, low 16 bits are 0
        {"2147483647", kMax, 65535, std::nullopt},
        {"-2147483648", kMin, 0, std::nullopt},
        {"abc", std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt, std::nullopt},
        {"+ 5", std::nullopt, std::nullopt, std::nullopt},
        {"1.5", 1, 1, 1},
        {"65536", 65536, 0, std::nullopt},
        {"-0", 0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(leadingInteger(c.text), c.leading) << '"' << c.text << '"';
        EXPECT_EQ(numericValue(c.text), c.numeric) << '"' << c.text << '"';
        EXPECT_EQ(replyValue(c.text), c.reply) << '"' << c.text << '"';
    }
}

// Where numericValue gives no value for these texts, this gives 0; a number wraps the same way in
// both.
TEST(NumberTextTest, FieldNumberIsZeroForTextWithoutNumber) {
    EXPECT_EQ(fieldNumber("abc"), 0);
    EXPECT_EQ(fieldNumber(""), 0);
    EXPECT_EQ(fieldNumber("-1"), 65535);
    EXPECT_EQ(fieldNumber("70000"), 4464);
}

}  // namespace
}  // namespace vornix
