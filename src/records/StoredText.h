// Texts from outside (a revision, a port's path, a station's name) as a database that keeps only
// UTF-8 stores them, in the form the JSON-lines records use: a byte that is not part of
// well-formed UTF-8 becomes the private-use character U+10FF00 + the byte (U+10FF80..U+10FFFF),
// and a character of the text that is itself in U+10FF00..U+10FFFF is written after the marker
// U+10FF00. No two byte strings give the same text, and bytesOfStoredText gives the bytes back.
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace vornix {

std::string storedText(std::string_view bytes);
std::string bytesOfStoredText(std::string_view text);

}  // namespace vornix
