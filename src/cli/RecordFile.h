// provision's --record FILE: opened for appending before any port is opened, one line written
// per unit with one write() and pushed to the disk at once, so a record survives a crash or a
// power cut on the line. A line that cannot be written whole (a full disk, an I/O error) is cut
// off again, so the file keeps whole lines only. Used by one thread at a time; owns its
// descriptor.
#pragma once

#include <memory>
#include <string>

#include "support/Result.h"
#include "support/UniqueFd.h"

namespace vornix::cli {

class RecordFile {
public:
    // The file opened for appending (made when missing); or why it could not be.
    static Result<std::unique_ptr<RecordFile>> open(const std::string& path);
    RecordFile(std::string path, UniqueFd fd);

    const std::string& path() const { return m_path; }
    // Appends `line` and a line feed; when that fails, the file is as before.
    Result<void> append(const std::string& line);

private:
    std::string m_path;
    UniqueFd m_fd;
};

}  // namespace vornix::cli
