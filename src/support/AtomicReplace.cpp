/*
 * Builds new contents under a temporary name in the target's own folder, because rename() is
 * atomic only within one file system. The calls must run begin(), write(), commit();
 * replaceFileAtomically() chains them. m_temporary and m_fd record the progress: an open
 * descriptor means not yet written, and a non-empty name means there is still a file to unlink.
 */
#include "support/AtomicReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "support/ErrorText.h"
#include "support/WriteAll.h"

namespace vornix {

std::string temporaryNameBeside(const std::string& path) {
    constexpr std::size_t kSuffix = 7;  // ".XXXXXX"
    const auto slash = path.rfind('/');
    const std::string head = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folder = head.empty() ? std::string(".") : head;
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::size_t maxName =
        limit > static_cast<long>(kSuffix) ? static_cast<std::size_t>(limit) : 255;
    // Cuts the name, not the suffix: with a limit of 255, a name of 253 bytes shrinks to 248, and
    // 248 + 7 is 255 again.
    if (name.size() + kSuffix > maxName) name.resize(maxName - kSuffix);
    return head + name + ".XXXXXX";
}

mode_t modeForReplacing(const std::string& path) {
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0) return old.st_mode & 07777;
    // The umask can be read only by setting it, so it is put back at once; a mask of 022 gives
    // 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

FileReplacement::FileReplacement(std::string path, std::string temporary, UniqueFd fd)
    : m_path(std::move(path)), m_temporary(std::move(temporary)), m_fd(std::move(fd)) {}

// Emptying the source's name matters: its destructor would otherwise unlink the file that now
// belongs to this object.
FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : m_path(std::move(other.m_path)),
      m_temporary(std::exchange(other.m_temporary, {})),
      m_fd(std::move(other.m_fd)) {}

FileReplacement& FileReplacement::operator=(FileReplacement&& other) noexcept {
    if (this != &other) {
        discard();
        m_path = std::move(other.m_path);
        m_temporary = std::exchange(other.m_temporary, {});
        m_fd = std::move(other.m_fd);
    }
    return *this;
}

FileReplacement::~FileReplacement() { discard(); }

void FileReplacement::discard() {
    m_fd.reset();
    if (!m_temporary.empty()) ::unlink(m_temporary.c_str());
    m_temporary.clear();
}

Result<FileReplacement> FileReplacement::begin(const std::string& path) {
    std::string temporary = temporaryNameBeside(path);
    // mkostemp overwrites the six X in place, so the string then holds the real name.
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) return failWithErrno("cannot create a file beside " + path);
    return FileReplacement(path, std::move(temporary), std::move(fd));
}

Result<void> FileReplacement::write(std::string_view contents, mode_t mode) {
    const auto failed = [&](const std::string& what, int error) -> Result<void> {
        // The message is built before discard(), which clears the name it quotes.
        const std::string message = what + " " + m_temporary + ": " + errorText(error);
        discard();
        return fail(message, error);
    };
    if (!m_fd) return failed("cannot write", EBADF);
    if (auto written = writeAll(m_fd.get(), contents); !written)
        return failed("cannot write", written.error().code);
    // Set before fsync, so the flush covers the mode too; unlike a mode given at creation, fchmod
    // ignores the umask.
    if (::fchmod(m_fd.get(), mode) != 0) return failed("cannot set the mode of", errno);
    if (::fsync(m_fd.get()) != 0) return failed("cannot flush", errno);
    // Released first, so that the descriptor is not closed a second time, even when close() fails.
    if (::close(m_fd.release()) != 0) return failed("cannot close", errno);
    return ok();
}

Result<void> FileReplacement::commit() {
    if (m_temporary.empty() || m_fd)
        return fail("cannot replace " + m_path + ": " + errorText(EBADF), EBADF);
    if (::rename(m_temporary.c_str(), m_path.c_str()) != 0) {
        // Saved because the unlink in discard() may change errno.
        const int error = errno;
        discard();
        return fail("cannot replace " + m_path + ": " + errorText(error), error);
    }
    // Leaves the destructor nothing to unlink after the rename.
    m_temporary.clear();
    return ok();
}

Result<void> replaceFileAtomically(const std::string& path, std::string_view contents,
                                   mode_t mode) {
    auto replacement = FileReplacement::begin(path);
    if (!replacement) return replacement.error();
    if (auto written = replacement->write(contents, mode); !written) return written;
    return replacement->commit();
}

}  // namespace vornix
