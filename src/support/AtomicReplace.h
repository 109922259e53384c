// Replacing a file so that a reader finds the old contents or the new, never a part: written to
// a temporary beside it (close-on-exec, the given mode), flushed to disk, then renamed over it.
// A failure removes the temporary and leaves the old file as it was.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "support/Result.h"
#include "support/UniqueFd.h"

namespace vornix {

// The error message names the step and the file ("cannot write /a/b.tmpXYZ: ...").
Result<void> replaceFileAtomically(const std::string& path, std::string_view contents,
                                   mode_t mode = 0644);

// A replacement in two steps, for a caller that must know it can write before it does the work
// that makes the contents: begin() creates the temporary (mode 0600), write() fills and closes
// it, commit() renames it over the file. Until commit() the temporary is removed when this ends.
class FileReplacement {
public:
    static Result<FileReplacement> begin(const std::string& path);

    FileReplacement(FileReplacement&& other) noexcept;
    FileReplacement& operator=(FileReplacement&& other) noexcept;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    ~FileReplacement();

    const std::string& path() const { return m_path; }
    const std::string& temporary() const { return m_temporary; }

    // The whole contents, the mode, flushed to disk; the temporary is closed after it.
    Result<void> write(std::string_view contents, mode_t mode);
    // Moves the written temporary into the file's place.
    Result<void> commit();

private:
    FileReplacement(std::string path, std::string temporary, UniqueFd fd);
    void discard();

    std::string m_path;
    std::string m_temporary;  // empty once renamed or removed
    UniqueFd m_fd;
};

// The mode a file written in place of `path` should have: the one it has now, or for a new
// file the usual mode of a new file (0666 less the umask).
mode_t modeForReplacing(const std::string& path);

// The temporary's name pattern for mkostemp beside `path`: its name and six random
// characters, shortened so that the whole stays within the folder's name limit.
std::string temporaryNameBeside(const std::string& path);

}  // namespace vornix
