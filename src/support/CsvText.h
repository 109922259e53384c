// CSV as spreadsheets read it: a field holding a comma, a quote or a line break is quoted,
// its quotes doubled; a row is its fields joined by commas.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vornix {

std::string csvField(std::string_view text);
std::string csvRow(const std::vector<std::string>& fields);
std::string csvRow(std::initializer_list<std::string_view> fields);

}  // namespace vornix
