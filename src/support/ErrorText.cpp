#include "support/ErrorText.h"

#include <cerrno>
#include <cstring>

namespace vornix {

std::string errorText(int error) {
    char buffer[256] = {};
    // The GNU strerror_r returns either the buffer or a static text of its own.
    return ::strerror_r(error, buffer, sizeof buffer);
}

Error failWithErrno(const std::string& what) {
    const int code = errno;
    return fail(what + ": " + errorText(code), code);
}

}  // namespace vornix
