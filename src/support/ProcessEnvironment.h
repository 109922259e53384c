#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace vornix {

// A variable of the process's environment; nothing when unset.
std::optional<std::string> environmentValue(const char* name);

// The account the process runs as, from the user database.
struct UserAccount {
    std::string name;
    gid_t primaryGroup = 0;
    std::string home;
};
std::optional<UserAccount> currentUser();

}  // namespace vornix
