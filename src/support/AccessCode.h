// The access code that opens the advanced settings: four decimal digits, kept only as an
// Argon2id hash in the user's (or the system's) configuration folder; there is no built-in
// value, and the code itself is never stored or logged. Safe on any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vornix {

enum class AccessCodeCheck {
    NotConfigured,  // no code is set up: the gate stays closed
    Wrong,
    Right,
};

// $XDG_CONFIG_HOME/VornixConfTool/access-code ($XDG_CONFIG_HOME defaults to $HOME/.config);
// empty when neither variable nor a home folder is known.
std::filesystem::path userAccessCodePath();
// /etc/xdg/VornixConfTool/access-code: a code set up for every user of the machine.
std::filesystem::path systemAccessCodePath();

// Exactly four decimal digits.
bool isValidAccessCode(std::string_view code);

// Stores the hash of `code` at `path` (folder created 0700, file 0600, replaced atomically).
// Absent on success, otherwise a description of what failed.
std::optional<std::string> storeAccessCode(std::string_view code,
                                           const std::filesystem::path& path = userAccessCodePath());

// Tests `typed` against the user's code, or the system's when the user has none.
AccessCodeCheck checkAccessCode(std::string_view typed,
                                const std::filesystem::path& userPath = userAccessCodePath(),
                                const std::filesystem::path& systemPath = systemAccessCodePath());

}  // namespace vornix
