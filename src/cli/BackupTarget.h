// Where `backup FILE` writes. Checked before the device is opened: only a regular file (through
// any symlinks, which stay as they are) or a new name in an existing folder may be replaced,
// never a device, a FIFO, a socket or a folder. The text goes to a temporary file beside the
// target and is renamed over it only once complete, so a failed read leaves an older backup
// untouched; the temporary file is removed on every other path, also when a signal ends the
// tool. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "cli/Interruption.h"

namespace vornix::cli {

class BackupTarget {
    struct Token {};

public:
    // The target for `file`, with its temporary file created; or why it cannot be written.
    static std::variant<std::unique_ptr<BackupTarget>, std::string> prepare(
        const std::string& file);

    ~BackupTarget();
    BackupTarget(const BackupTarget&) = delete;
    BackupTarget& operator=(const BackupTarget&) = delete;

    // Writes the whole text and moves it into place; on failure the reason.
    std::optional<std::string> commit(const std::string& text);

    // Only prepare() makes one.
    BackupTarget(Token, std::string target, std::string temporary, int fd);

private:
    std::string m_target;     // the regular file (or new name) the text replaces
    std::string m_temporary;  // beside it
    int m_fd;
    bool m_committed = false;
    CleanupOnSignal m_cleanup;  // removes the temporary file if a signal ends the tool
};

}  // namespace vornix::cli
