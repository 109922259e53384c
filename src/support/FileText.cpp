#include "support/FileText.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "support/ErrorText.h"
#include "support/UniqueFd.h"
#include "support/WriteAll.h"

namespace vornix {

namespace {

Error failure(const std::string& what, const std::string& path, int error) {
    return fail(what + " " + path + ": " + errorText(error), error);
}

}  // namespace

Result<std::string> readFileText(const std::string& path, std::size_t maxBytes) {
    // Non-blocking open: a FIFO put in the file's place cannot hang the reader.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return failure("cannot open", path, errno);
    std::string text;
    char buffer[4096];
    while (text.size() < maxBytes) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failure("cannot read", path, errno);
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    if (text.size() > maxBytes) text.resize(maxBytes);
    return text;
}

Result<void> writeFileText(const std::string& path, std::string_view text) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644));
    if (!fd) return failure("cannot create", path, errno);
    if (auto written = writeAll(fd.get(), text); !written)
        return failure("cannot write", path, written.error().code);
    // The close's own result: a write may report its failure only there.
    if (::close(fd.release()) != 0) return failure("cannot write", path, errno);
    return ok();
}

}  // namespace vornix
