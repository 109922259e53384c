#include "ui/SafeFileWrite.h"

#include <sys/stat.h>

#include <QSaveFile>
#include <cerrno>
#include <cstring>

#include "support/ErrorText.h"

namespace vornix {

std::optional<QString> writeFileAtomically(const QString& path, const QByteArray& bytes) {
    const QByteArray native = path.toLocal8Bit();
    struct stat info {};
    // lstat, not stat: renaming over a symbolic link would replace the link, not its target.
    if (::lstat(native.constData(), &info) == 0) {
        if (!S_ISREG(info.st_mode))
            return QStringLiteral("%1 is not a regular file; nothing was written").arg(path);
    } else if (errno != ENOENT) {
        return QStringLiteral("%1: %2").arg(path, QString::fromStdString(errorText(errno)));
    }

    QSaveFile file(path);
    file.setDirectWriteFallback(false);  // never write in place, also where no temporary file fits
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return QStringLiteral("%1: %2").arg(path, reason);
    }
    if (!file.commit()) return QStringLiteral("%1: %2").arg(path, file.errorString());
    return std::nullopt;
}

}  // namespace vornix
