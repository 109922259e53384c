#include "support/WriteAll.h"

#include <unistd.h>

#include <cerrno>

#include "support/ErrorText.h"

namespace vornix {

Result<void> writeAll(int fd, std::span<const std::uint8_t> bytes, std::size_t* written) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;  // 0 bytes taken of a non-empty write
            if (written != nullptr) *written = done;
            return fail(errorText(error), error);
        }
        done += static_cast<std::size_t>(n);
    }
    if (written != nullptr) *written = done;
    return ok();
}

Result<void> writeAll(int fd, std::string_view text, std::size_t* written) {
    return writeAll(fd, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                    written);
}

}  // namespace vornix
