// A session file as a person reads it: a few lines about the session, then one line per event
// with its time, and the bytes sent and received side by side in two columns, escaped so that
// every byte shows. For `vornix-conf replay` and the window's device log pane. Pure: any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "link/SessionFile.h"

namespace vornix {

// Printable ASCII as it is; backslash as \\, LF CR tab as \n \r \t, every other byte \xNN.
std::string escapedBytes(std::string_view bytes);

// The lines of the transcript, without line feeds.
std::vector<std::string> sessionTranscript(const SessionLog& log);

}  // namespace vornix
