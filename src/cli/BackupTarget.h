// Where `backup FILE` writes. Checked before the device is opened: only a regular file (through
// any symlinks, which stay as they are) or a new name in an existing folder may be replaced,
// never a device, a FIFO, a socket or a folder. The text goes to a temporary file beside the
// target and is renamed over it only once complete, so a failed read leaves an older backup
// untouched; the temporary file is removed on every other path, also when a signal ends the
// tool. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "cli/Interruption.h"
#include "support/AtomicReplace.h"
#include "support/Result.h"

namespace vornix::cli {

class BackupTarget {
    struct Token {};

public:
    // The target for `file`, with its temporary file created; or why it cannot be written.
    static Result<std::unique_ptr<BackupTarget>> prepare(const std::string& file);

    BackupTarget(const BackupTarget&) = delete;
    BackupTarget& operator=(const BackupTarget&) = delete;
    ~BackupTarget() = default;

    // Writes the whole text and moves it into place; on failure the reason ("No space left on
    // device", "the target is a folder now").
    Result<void> commit(const std::string& text);

    // Only prepare() makes one.
    BackupTarget(Token, FileReplacement replacement);

private:
    FileReplacement m_replacement;  // the target (a regular file or new name) and its temporary
    CleanupOnSignal m_cleanup;      // removes the temporary file if a signal ends the tool
};

}  // namespace vornix::cli
