// Text from a device, a port name or a file, made safe to show in a terminal or on one line of
// the window: nothing in it can steer a terminal or break a line. Pure function; any thread.
#pragma once

#include <string>
#include <string_view>

namespace vornix {

// `text` with every byte that could steer a terminal or break a line written as \xNN: control
// characters (also CR, LF, tab, NUL and DEL), C1 controls, and bytes that are not part of a
// well-formed UTF-8 sequence. Printable ASCII and well-formed UTF-8 pass unchanged.
std::string printableText(std::string_view text);

}  // namespace vornix
