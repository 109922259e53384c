#include "device/SmallFileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "support/ErrorText.h"

namespace vornix {

namespace {

std::string errnoText(const char* what) { return std::string(what) + ": " + errorText(errno); }

}  // namespace

SmallFileText readSmallFile(const std::filesystem::path& path, std::size_t maxBytes) {
    SmallFileText result;
    // O_NONBLOCK only for the open: a FIFO without a writer or a serial port without carrier
    // must not hang it. O_NOCTTY: a terminal named here never becomes ours.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        result.error = errnoText("cannot open");
        return result;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        result.error = errnoText("cannot read");
        return result;
    }
    if (S_ISDIR(info.st_mode)) {
        result.error = "is a folder";
        return result;
    }
    // A terminal or serial port would be read until someone types into it or the line sends.
    if (::isatty(fd) != 0) {
        result.error = "is a terminal, not a file";
        return result;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    std::array<char, 4096> buffer{};
    while (result.text.size() <= maxBytes) {
        const auto n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.error = errnoText("cannot read");
            return result;
        }
        if (n == 0) break;
        result.text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return result;
}

}  // namespace vornix
