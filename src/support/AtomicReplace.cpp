#include "support/AtomicReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "support/ErrorText.h"
#include "support/UniqueFd.h"
#include "support/WriteAll.h"

namespace vornix {

std::string temporaryNameBeside(const std::string& path) {
    constexpr std::size_t kSuffix = 7;  // ".XXXXXX"
    const auto slash = path.rfind('/');
    const std::string head = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folder = head.empty() ? std::string(".") : head;
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::size_t maxName =
        limit > static_cast<long>(kSuffix) ? static_cast<std::size_t>(limit) : 255;
    if (name.size() + kSuffix > maxName) name.resize(maxName - kSuffix);
    return head + name + ".XXXXXX";
}

Result<void> replaceFileAtomically(const std::string& path, std::string_view contents,
                                   mode_t mode) {
    std::string temporary = temporaryNameBeside(path);
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) return fail("cannot create a file beside " + path + ": " + errorText(errno), errno);
    const auto discard = [&](const std::string& what, int error) -> Result<void> {
        fd.reset();
        ::unlink(temporary.c_str());
        return fail(what + ": " + errorText(error), error);
    };
    if (::fchmod(fd.get(), mode) != 0) return discard("cannot set the mode of " + temporary, errno);
    if (auto written = writeAll(fd.get(), contents); !written)
        return discard("cannot write " + temporary, written.error().code);
    if (::fsync(fd.get()) != 0) return discard("cannot flush " + temporary, errno);
    if (::close(fd.release()) != 0) return discard("cannot close " + temporary, errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return discard("cannot replace " + path, errno);
    return ok();
}

}  // namespace vornix
