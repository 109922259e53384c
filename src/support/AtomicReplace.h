// Replacing a file so that a reader finds the old contents or the new, never a part: written to
// a temporary beside it (close-on-exec, the given mode), flushed to disk, then renamed over it.
// A failure removes the temporary and leaves the old file as it was.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "support/Result.h"

namespace vornix {

// The error message names the step and the file ("cannot write /a/b.tmpXYZ: ...").
Result<void> replaceFileAtomically(const std::string& path, std::string_view contents,
                                   mode_t mode = 0644);

// The temporary's name pattern for mkostemp beside `path`: its name and six random
// characters, shortened so that the whole stays within the folder's name limit.
std::string temporaryNameBeside(const std::string& path);

}  // namespace vornix
