// replay FILE: a recorded session as a transcript a person reads (link/SessionTranscript.h).
// Opens no port.
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/Output.h"
#include "link/SessionFile.h"
#include "link/SessionTranscript.h"

namespace vornix::cli {

int runReplay(const Options& options) {
    const std::string path = options.file.value_or("");
    SessionLog log;
    try {
        log = readSessionFile(path);
    } catch (const SessionFileError& error) {
        return fail(EXIT_USAGE, path + ": " + error.what());
    }
    for (const std::string& line : sessionTranscript(log)) printLine(line);
    return EXIT_OK;
}

}  // namespace vornix::cli
