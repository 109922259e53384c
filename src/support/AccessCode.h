// The access code that opens the advanced settings: four decimal digits, kept only as an
// Argon2id hash in the machine's or the user's configuration folder; there is no built-in
// value, and the code itself is never stored or logged. A machine-wide code takes precedence
// over a user's own. A code file that others could have written is not trusted, and a
// machine-wide one that is there but cannot be used closes the gate for every user. Safe on any
// thread; a check or a store takes about a third of a second on purpose.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Result.h"

namespace vornix {

// The cost of every hash this tool writes: Argon2id, one lane, 8 passes over 128 MiB (about
// 0.37 s on one core of the development machine). A hash keeps its own cost, so files written
// with other costs keep working.
inline constexpr unsigned long long ACCESS_CODE_HASH_PASSES = 8;
inline constexpr std::size_t ACCESS_CODE_HASH_MEMORY = std::size_t{128} << 20;
// The most any version of the tool has written (earlier ones scaled the passes up to 32, over
// 64 MiB): a stored hash that asks for more is refused as a bad file rather than computed.
inline constexpr unsigned long long ACCESS_CODE_MAX_PASSES = 32;
inline constexpr std::size_t ACCESS_CODE_MAX_MEMORY = ACCESS_CODE_HASH_MEMORY;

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

// The code in force: the machine-wide file when there is one, else the user's. A file is
// trusted only when it, its folder and (through a link) the folder of the file it leads to
// belong to the expected owner (root for the machine-wide one, the user for their own) and
// nobody else may write them, as an SSH client treats its keys; and only when it holds a hash
// this tool could have written. A machine-wide file that is there but fails any of that is
// `unusable`: no code opens the gate, the user's own neither. A user's file that fails gives
// one warning line and no code.
struct StoredAccessCode {
    std::optional<std::string> hash;      // absent: no code is configured
    bool machineWide = false;             // the machine-wide file is there (usable or not)
    std::optional<std::string> unusable;  // why the machine-wide file cannot be used
    std::vector<std::string> warnings;
};
StoredAccessCode findAccessCode(const std::filesystem::path& userPath = userAccessCodePath(),
                                const std::filesystem::path& systemPath = systemAccessCodePath());

// Stores the hash of `code` at `path`, replaced atomically: for the user (folder created 0700,
// file 0600) or, with `machineWide`, readable by every user (0755, 0644). The hash has the
// fixed cost above. On failure, what failed.
Result<void> storeAccessCode(std::string_view code,
                             const std::filesystem::path& path = userAccessCodePath(),
                             bool machineWide = false);

// Tests `typed` against the code in force (see findAccessCode).
AccessCodeCheck checkAccessCode(std::string_view typed,
                                const std::filesystem::path& userPath = userAccessCodePath(),
                                const std::filesystem::path& systemPath = systemAccessCodePath());
AccessCodeCheck checkAccessCode(std::string_view typed, const StoredAccessCode& stored);

}  // namespace vornix
