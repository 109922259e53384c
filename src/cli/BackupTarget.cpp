#include "cli/BackupTarget.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "cli/FileTarget.h"
#include "support/ErrorText.h"

namespace vornix::cli {

namespace {

// Checked again just before the rename: between the check before connecting and the end of
// the read, another program may have put something else there.
Result<void> checkReplaceable(const std::string& target) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) return vornix::fail(notRegularFile(info.st_mode));
        return vornix::ok();
    }
    if (errno == ENOENT) return vornix::ok();
    const int error = errno;
    return vornix::fail(errorText(error), error);
}

// The reason alone: the caller names the file.
Error reasonOf(const Error& error) { return vornix::fail(errorText(error.code), error.code); }

}  // namespace

Result<std::unique_ptr<BackupTarget>> BackupTarget::prepare(const std::string& file) {
    auto checked = checkFileTarget(file);
    if (!checked) return checked.error();
    auto replacement = FileReplacement::begin(checked.value().path);
    if (!replacement) {
        const int error = replacement.error().code;
        return vornix::fail("cannot write " + file + ": " + errorText(error), error);
    }
    return std::make_unique<BackupTarget>(Token{}, std::move(replacement).value());
}

BackupTarget::BackupTarget(Token, FileReplacement replacement)
    : m_replacement(std::move(replacement)),
      // unlink() is all it does: after a rename the name is gone and this does nothing.
      m_cleanup([name = m_replacement.temporary()] { ::unlink(name.c_str()); }) {}

Result<void> BackupTarget::commit(const std::string& text) {
    // A file that is replaced keeps its mode; a new one gets the usual mode of a new file (a
    // backup holds no secret).
    const std::string& target = m_replacement.path();
    if (auto written = m_replacement.write(text, modeForReplacing(target)); !written)
        return reasonOf(written.error());
    if (auto replaceable = checkReplaceable(target); !replaceable)
        return vornix::fail("the target " + replaceable.message() + " now");
    if (auto replaced = m_replacement.commit(); !replaced) return reasonOf(replaced.error());
    return vornix::ok();
}

}  // namespace vornix::cli
