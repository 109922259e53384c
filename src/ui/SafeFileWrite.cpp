#include "ui/SafeFileWrite.h"

#include <sys/stat.h>

#include <cerrno>
#include <string_view>

#include "support/AtomicReplace.h"
#include "support/ErrorText.h"

namespace vornix {

Result<void> writeFileAtomically(const QString& path, const QByteArray& bytes) {
    const std::string native = path.toLocal8Bit().toStdString();
    struct stat info {};
    // lstat, not stat: renaming over a symbolic link would replace the link, not its target.
    if (::lstat(native.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode))
            return fail(native + " is not a regular file; nothing was written", EEXIST);
    } else if (errno != ENOENT) {
        return failWithErrno(native);
    }
    const std::string_view contents(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return replaceFileAtomically(native, contents, modeForReplacing(native));
}

}  // namespace vornix
