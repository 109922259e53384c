#include "device/SmallFileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "support/ErrorText.h"
#include "support/UniqueFd.h"

namespace vornix {

namespace {

Error failure(const char* what, int error) {
    return fail(std::string(what) + ": " + errorText(error), error);
}

}  // namespace

Result<std::string> readSmallFile(const std::filesystem::path& path, std::size_t maxBytes) {
    // O_NONBLOCK only for the open: a FIFO without a writer or a serial port without carrier
    // must not hang it. O_NOCTTY: a terminal named here never becomes ours.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return failure("cannot open", errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return failure("cannot read", errno);
    if (S_ISDIR(info.st_mode)) return fail("is a folder", EISDIR);
    // A terminal or serial port would be read until someone types into it or the line sends.
    if (::isatty(fd.get()) != 0) return fail("is a terminal, not a file", ENOTTY);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);

    std::string text;
    std::array<char, 4096> buffer{};
    while (text.size() <= maxBytes) {
        const auto n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failure("cannot read", errno);
        if (n == 0) break;
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace vornix
