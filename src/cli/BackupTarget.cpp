#include "cli/BackupTarget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "cli/FileTarget.h"
#include "support/ErrorText.h"

namespace vornix::cli {

namespace {

// The temporary file's name pattern, beside the target in its folder: the target's name and
// six random characters, the name shortened so that the whole stays within the folder's limit
// (a 250-byte target name would otherwise be refused as too long).
std::string temporaryPattern(const std::string& target) {
    constexpr std::size_t kSuffix = 7;  // ".XXXXXX"
    const std::string folder = folderOf(target);
    const auto slash = target.rfind('/');
    const std::string head =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::size_t maxName =
        limit > static_cast<long>(kSuffix) ? static_cast<std::size_t>(limit) : 255;
    if (name.size() + kSuffix > maxName) name.resize(maxName - kSuffix);
    return head + name + ".XXXXXX";
}

// Checked again just before the rename: between the check before connecting and the end of
// the read, another program may have put something else there.
std::optional<std::string> checkReplaceable(const std::string& target) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) return notRegularFile(info.st_mode);
        return std::nullopt;
    }
    if (errno == ENOENT) return std::nullopt;
    return errorText(errno);
}

}  // namespace

std::variant<std::unique_ptr<BackupTarget>, std::string> BackupTarget::prepare(
    const std::string& file) {
    auto checked = checkFileTarget(file);
    if (auto* refusal = std::get_if<std::string>(&checked)) return std::move(*refusal);
    std::string target = std::get<FileTarget>(checked).path;
    std::string temporary = temporaryPattern(target);
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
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
