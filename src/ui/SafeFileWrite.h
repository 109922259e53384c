// Writing a file the user named (readings, the device log, settings) so that it is never left
// half-written: the text goes to a temporary file beside it, which is renamed over the name only
// once complete (a file replaced keeps its mode). Only a regular file or a new name is replaced:
// a folder, a device, a pipe or a symbolic link under that name is refused. Main thread (blocks
// for the write).
#pragma once

#include <QByteArray>
#include <QString>

#include "support/Result.h"

namespace vornix {

// On failure the message says why nothing was written.
Result<void> writeFileAtomically(const QString& path, const QByteArray& bytes);

}  // namespace vornix
