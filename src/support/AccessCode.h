// The access code that opens the advanced settings: four decimal digits, kept only as an
// Argon2id hash in the machine's or the user's configuration folder; there is no built-in
// value, and the code itself is never stored or logged. A machine-wide code takes precedence
// over a user's own. A code file that others could have written is not trusted. Safe on any
// thread; a check or a store takes about a quarter of a second on purpose.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The code in force: the machine-wide file when it holds a trusted hash, else the user's. A
// file is trusted only when it and its folder belong to the expected owner (root for the
// machine-wide one, the user for their own) and nobody else may write them, as an SSH client
// treats its keys; a file passed over for that gives one warning line.
struct StoredAccessCode {
    std::optional<std::string> hash;  // absent: no code is configured
    bool machineWide = false;
    std::vector<std::string> warnings;
};
StoredAccessCode findAccessCode(const std::filesystem::path& userPath = userAccessCodePath(),
                                const std::filesystem::path& systemPath = systemAccessCodePath());

// Stores the hash of `code` at `path`, replaced atomically: for the user (folder created 0700,
// file 0600) or, with `machineWide`, readable by every user (0755, 0644). The hash costs about
// a quarter of a second where the machine allows. Absent on success, else what failed.
std::optional<std::string> storeAccessCode(std::string_view code,
                                           const std::filesystem::path& path = userAccessCodePath(),
                                           bool machineWide = false);

// Tests `typed` against the code in force (see findAccessCode).
AccessCodeCheck checkAccessCode(std::string_view typed,
                                const std::filesystem::path& userPath = userAccessCodePath(),
                                const std::filesystem::path& systemPath = systemAccessCodePath());
AccessCodeCheck checkAccessCode(std::string_view typed, const StoredAccessCode& stored);

}  // namespace vornix
