// Reading a text file line by line without trusting it to have line feeds: a line is cut one
// byte past its bound, so a file of one endless line (a runaway log, /dev/zero through a link)
// cannot take all memory. Pure stream reading; any thread.
#pragma once

#include <cstddef>
#include <istream>
#include <string>

namespace vornix {

// As std::getline with '\n', but stops after maxBytes + 1 bytes of the line: a `text` longer
// than maxBytes is a line over the bound (the rest of it is left in the stream).
bool readLineUpTo(std::istream& in, std::string& text, std::size_t maxBytes);

}  // namespace vornix
