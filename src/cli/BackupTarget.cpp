#include "cli/BackupTarget.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "support/ErrorText.h"

namespace vornix::cli {

namespace {

// "is a folder", "is a device", ... for anything that is not a regular file.
std::string notRegular(mode_t mode) {
    if (S_ISDIR(mode)) return "is a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
    if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
    if (S_ISSOCK(mode)) return "is a socket, not a regular file";
    return "is not a regular file";
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Checked again just before the rename: between the check before connecting and the end of
// the read, another program may have put something else there.
std::optional<std::string> checkReplaceable(const std::string& target) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) return notRegular(info.st_mode);
        return std::nullopt;
    }
    if (errno == ENOENT) return std::nullopt;
    return errorText(errno);
}

}  // namespace

std::variant<std::unique_ptr<BackupTarget>, std::string> BackupTarget::prepare(
    const std::string& file) {
    if (file.empty()) return std::string("an empty file name");
    std::string target = file;
    struct stat link {};
    if (::lstat(file.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // The file the link leads to is replaced; the link stays a link.
        char resolved[PATH_MAX];
        if (::realpath(file.c_str(), resolved) == nullptr) {
            return file + ": a symlink that leads to no file (" + errorText(errno) + ")";
        }
        target = resolved;
    }
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) return file + " " + notRegular(info.st_mode);
    } else if (errno != ENOENT) {
        return "cannot write " + file + ": " + errorText(errno);
    } else {
        const std::string folder = folderOf(target);
        struct stat folderInfo {};
        if (::stat(folder.c_str(), &folderInfo) != 0) {
            return "cannot write " + file + ": folder " + folder + ": " + errorText(errno);
        }
        if (!S_ISDIR(folderInfo.st_mode))
            return "cannot write " + file + ": " + folder + " is not a folder";
    }
    std::string temporary = target + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return "cannot write " + file + ": " + errorText(errno);
    return std::make_unique<BackupTarget>(Token{}, std::move(target), std::move(temporary), fd);
}

BackupTarget::BackupTarget(Token, std::string target, std::string temporary, int fd)
    : m_target(std::move(target)),
      m_temporary(std::move(temporary)),
      m_fd(fd),
      // unlink() is all it does: after a rename the name is gone and this does nothing.
      m_cleanup([name = m_temporary] { ::unlink(name.c_str()); }) {}

BackupTarget::~BackupTarget() {
    if (m_fd >= 0) ::close(m_fd);
    if (!m_committed) ::unlink(m_temporary.c_str());
}

std::optional<std::string> BackupTarget::commit(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const auto n = ::write(m_fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return errorText(n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
    // mkstemp creates 0600. A file that is replaced keeps its mode; a new one gets the usual
    // mode of a new file (a backup holds no secret).
    struct stat old {};
    mode_t mode = 0;
    if (::stat(m_target.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = static_cast<mode_t>(0666 & ~mask);
    }
    if (::fchmod(m_fd, mode) != 0) return errorText(errno);
    if (::fsync(m_fd) != 0) return errorText(errno);
    if (::close(std::exchange(m_fd, -1)) != 0) return errorText(errno);
    if (auto refused = checkReplaceable(m_target)) return "the target " + *refused + " now";
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) return errorText(errno);
    m_committed = true;
    return std::nullopt;
}

}  // namespace vornix::cli
