#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/LineRead.h"

namespace vornix {
namespace {

std::vector<std::string> linesOf(const std::string& text, std::size_t maxBytes) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; readLineUpTo(in, line, maxBytes);) lines.push_back(line);
    return lines;
}

TEST(LineReadTest, ReadsAsGetlineDoesAndCutsALineOnePastItsBound) {
    const struct {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a\nbb\n", {"a", "bb"}},
        {"a\n\nlast", {"a", "", "last"}},
        {"12345\n", {"12345"}},
        // One byte past the bound comes back so the caller sees it; the rest stays in the stream.
        {"123456789\n", {"123456", "789"}},
    };
    for (const auto& c : cases) EXPECT_EQ(linesOf(c.text, 5), c.lines) << c.text;

    std::istringstream endless(std::string(1 << 16, '\0'));
    std::string line;
    ASSERT_TRUE(readLineUpTo(endless, line, 100));
    EXPECT_EQ(line.size(), 101u);
}

}  // namespace
}  // namespace vornix
