/*
 * Works out which path an output file name leads to and whether it can be a target, without
 * creating or opening anything. checkFileTarget resolves a link first, then checks the type of
 * what is there, and for a new name looks at its folder instead.
 */
#include "cli/FileTarget.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "support/ErrorText.h"

namespace vornix::cli {

std::string notRegularFile(unsigned mode) {
    if (S_ISDIR(mode)) return "is a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
    if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
    if (S_ISSOCK(mode)) return "is a socket, not a regular file";
    return "is not a regular file";
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // Without this case "/a.json" would give an empty name. "out/a.json" goes on to the last line
    // and gives "out".
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

Result<FileTarget> checkFileTarget(const std::string& file) {
    if (file.empty()) return vornix::fail("an empty file name", ENOENT);
    FileTarget target{file, false};
    struct stat link {};
    // lstat describes the link itself, where stat would follow it.
    if (::lstat(file.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        // The file the link leads to is written; the link stays a link.
        char resolved[PATH_MAX];
        if (::realpath(file.c_str(), resolved) == nullptr) {
            // Saved at once, because building the message may change errno.
            const int error = errno;
            return vornix::fail(
                file + ": a symlink that leads to no file (" + errorText(error) + ")", error);
        }
        target.path = resolved;
    }
    struct stat info {};
    if (::stat(target.path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) return vornix::fail(file + " " + notRegularFile(info.st_mode));
        target.exists = true;
        return target;
    }
    // Only ENOENT can mean a name still free; another error, such as EACCES, is reported as it is.
    if (errno != ENOENT) return failWithErrno("cannot write " + file);
    const std::string folder = folderOf(target.path);
    struct stat folderInfo {};
    if (::stat(folder.c_str(), &folderInfo) != 0) {
        return failWithErrno("cannot write " + file + ": folder " + folder);
    }
    if (!S_ISDIR(folderInfo.st_mode))
        return vornix::fail("cannot write " + file + ": " + folder + " is not a folder", ENOTDIR);
    return target;
}

}  // namespace vornix::cli
