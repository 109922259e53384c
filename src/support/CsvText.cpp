#include "support/CsvText.h"

namespace vornix {

std::string csvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

namespace {

template <typename Fields>
std::string joinFields(const Fields& fields) {
    std::string row;
    bool first = true;
    for (const auto& field : fields) {
        if (!first) row += ',';
        first = false;
        row += csvField(field);
    }
    return row;
}

}  // namespace

std::string csvRow(const std::vector<std::string>& fields) { return joinFields(fields); }
std::string csvRow(std::initializer_list<std::string_view> fields) { return joinFields(fields); }

}  // namespace vornix
