#include "support/ProcessEnvironment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace vornix {

std::optional<std::string> environmentValue(const char* name) {
    // Nothing in these programs changes the environment, so reading it from any thread is safe.
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<UserAccount> currentUser() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
        return std::nullopt;
    }
    return UserAccount{found->pw_name != nullptr ? found->pw_name : "", found->pw_gid,
                       found->pw_dir != nullptr ? found->pw_dir : ""};
}

}  // namespace vornix
