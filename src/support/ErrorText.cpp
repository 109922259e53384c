#include "support/ErrorText.h"

#include <cstring>

namespace vornix {

std::string errorText(int error) {
    char buffer[256] = {};
    // The GNU strerror_r returns either the buffer or a static text of its own.
    return ::strerror_r(error, buffer, sizeof buffer);
}

}  // namespace vornix
