#include "cli/RecordFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/ErrorText.h"
#include "support/WriteAll.h"

namespace vornix::cli {

Result<std::unique_ptr<RecordFile>> RecordFile::open(const std::string& path) {
    // O_NONBLOCK: a FIFO without a reader fails at once instead of hanging the start.
    UniqueFd fd(::open(path.c_str(),
                       O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
    if (!fd) return vornix::fail(errorText(errno), errno);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return std::make_unique<RecordFile>(path, std::move(fd));
}

RecordFile::RecordFile(std::string path, UniqueFd fd)
    : m_path(std::move(path)), m_fd(std::move(fd)) {}

Result<void> RecordFile::append(const std::string& line) {
    const std::string text = line + "\n";
    // Where the line starts: a line that fails part-way is cut off there again, so that the
    // file holds whole lines only and nothing is glued onto a broken one.
    struct stat before {};
    const bool sized = ::fstat(m_fd.get(), &before) == 0 && S_ISREG(before.st_mode);
    const auto cutBack = [&](std::string reason) -> Result<void> {
        if (sized && ::ftruncate(m_fd.get(), before.st_size) != 0) {
            reason += "; the part written could not be cut off: " + errorText(errno);
        }
        return vornix::fail(std::move(reason));
    };
    if (auto written = writeAll(m_fd.get(), text); !written) return cutBack(written.message());
    // A pipe or a terminal cannot be synced (EINVAL): the line is already with its reader.
    if (::fdatasync(m_fd.get()) != 0 && errno != EINVAL && errno != EROFS) {
        return cutBack(errorText(errno));
    }
    return ok();
}

}  // namespace vornix::cli
