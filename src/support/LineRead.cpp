#include "support/LineRead.h"

namespace vornix {

bool readLineUpTo(std::istream& in, std::string& text, std::size_t maxBytes) {
    text.clear();
    const std::istream::sentry ready(in, true);
    if (!ready) return false;
    std::streambuf* buffer = in.rdbuf();
    using Traits = std::istream::traits_type;
    while (text.size() <= maxBytes) {
        const auto c = buffer->sbumpc();
        if (Traits::eq_int_type(c, Traits::eof())) {
            in.setstate(text.empty() ? std::ios::eofbit | std::ios::failbit : std::ios::eofbit);
            return !text.empty();
        }
        if (Traits::to_char_type(c) == '\n') return true;
        text.push_back(Traits::to_char_type(c));
    }
    return true;
}

}  // namespace vornix
