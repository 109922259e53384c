#include "cli/RecordFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/ErrorText.h"

namespace vornix::cli {

RecordFile::RecordFile(std::string path) : m_path(std::move(path)) {
    // O_NONBLOCK: a FIFO without a reader fails at once instead of hanging the start.
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                  0666);
    if (m_fd < 0) {
        m_error = errorText(errno);
        return;
    }
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags >= 0) ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK);
}

RecordFile::~RecordFile() {
    if (m_fd >= 0) ::close(m_fd);
}

std::optional<std::string> RecordFile::append(const std::string& line) {
    const std::string text = line + "\n";
    // Where the line starts: a line that fails part-way is cut off there again, so that the
    // file holds whole lines only and nothing is glued onto a broken one.
    struct stat before {};
    const bool sized = ::fstat(m_fd, &before) == 0 && S_ISREG(before.st_mode);
    const auto cutBack = [&](std::string reason) {
        if (sized && ::ftruncate(m_fd, before.st_size) != 0) {
            reason += "; the part written could not be cut off: " + errorText(errno);
        }
        return reason;
    };
    std::size_t done = 0;
    while (done < text.size()) {
        const auto n = ::write(m_fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return cutBack(errorText(errno));
        if (n == 0) return cutBack("nothing written");
        done += static_cast<std::size_t>(n);
    }
    // A pipe or a terminal cannot be synced (EINVAL): the line is already with its reader.
    if (::fdatasync(m_fd) != 0 && errno != EINVAL && errno != EROFS) {
        return cutBack(errorText(errno));
    }
    return std::nullopt;
}

}  // namespace vornix::cli
