// Where a command writes a file of its own (backup's FILE, provision's --record FILE): only a
// regular file, through any links (which stay as they are), or a new name in an existing folder;
// never a device, a FIFO, a socket, a folder or a link that leads to no file. Main thread only.
#pragma once

#include <string>

#include "support/Result.h"

namespace vornix::cli {

struct FileTarget {
    std::string path;  // the regular file (or new name) that `file` leads to
    bool exists = false;
};

// The target `file` leads to; or why it cannot be written, naming `file`.
Result<FileTarget> checkFileTarget(const std::string& file);

// "is a folder", "is a device, not a regular file", ... for anything but a regular file.
std::string notRegularFile(unsigned mode);

// The folder a path names its entry in ("." for a bare name).
std::string folderOf(const std::string& path);

}  // namespace vornix::cli
