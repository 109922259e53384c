#include "support/AccessCode.h"

#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "support/AtomicReplace.h"
#include "support/ErrorText.h"
#include "support/FileText.h"
#include "support/ProcessEnvironment.h"

namespace vornix {

namespace {

constexpr const char* kFolderName = "VornixConfTool";
constexpr const char* kFileName = "access-code";

bool sodiumReady() {
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure.
    static const bool ready = ::sodium_init() >= 0;  // thread-safe, runs once
    return ready;
}

std::string errnoText(const std::string& what, int error) { return what + ": " + errorText(error); }

// Creates each missing folder of `folder` with `mode` (a user's configuration folders are
// private; the machine's are readable by all).
Result<void> makeFolders(const std::filesystem::path& folder, mode_t mode) {
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) {
            return failWithErrno("cannot create " + partial.string());
        }
    }
    return ok();
}

// The number at `at` in a hash's cost list, moving `at` past it; saturates, so that a huge one
// is still seen as huge. Absent when no digit is there.
std::optional<unsigned long long> costValue(std::string_view text, std::size_t& at) {
    constexpr unsigned long long kSaturated = 1ULL << 50;
    const std::size_t start = at;
    unsigned long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = std::min(kSaturated, value * 10 + static_cast<unsigned long long>(text[at] - '0'));
    }
    if (at == start) return std::nullopt;
    return value;
}

// Whether `hash` is one this tool could have written: the Argon2id form, one lane, and no more
// memory or passes than any version of it used (a cost above that would make every check hang).
Result<void> checkHash(std::string_view hash) {
    constexpr std::string_view kPrefix = "$argon2id$v=19$m=";
    if (hash.empty()) return fail("it is empty");
    if (hash.substr(0, kPrefix.size()) != kPrefix || hash.size() >= crypto_pwhash_STRBYTES)
        return fail("it holds no Argon2id hash");
    const Error malformed = fail("its hash is malformed");
    std::size_t at = kPrefix.size();
    const auto memoryKiB = costValue(hash, at);
    if (!memoryKiB || hash.substr(at, 3) != ",t=") return malformed;
    at += 3;
    const auto passes = costValue(hash, at);
    if (!passes || hash.substr(at, 3) != ",p=") return malformed;
    at += 3;
    const auto lanes = costValue(hash, at);
    if (!lanes || hash.substr(at, 1) != "$") return malformed;
    if (*memoryKiB * 1024 > ACCESS_CODE_MAX_MEMORY || *passes > ACCESS_CODE_MAX_PASSES ||
        *lanes != 1) {
        return fail("its hash asks for more work (m=" + std::to_string(*memoryKiB) +
                    ",t=" + std::to_string(*passes) + ",p=" + std::to_string(*lanes) +
                    ") than this tool ever writes");
    }
    // libsodium's own reading of the rest (salt and hash): negative when it is no hash at all.
    const std::string terminated(hash);
    if (::crypto_pwhash_str_needs_rehash(terminated.c_str(), ACCESS_CODE_HASH_PASSES,
                                         ACCESS_CODE_HASH_MEMORY) < 0) {
        return malformed;
    }
    return ok();
}

// The hash in the code file `path` (its first line, trailing blanks dropped), or why there is
// none that can be used.
Result<std::string> readHash(const std::filesystem::path& path) {
    const auto text = readFileText(path.string(), 4096);
    if (!text) return fail(errnoText("it cannot be read", text.error().code), text.error().code);
    std::string hash = text->substr(0, text->find('\n'));
    while (!hash.empty() && (hash.back() == '\r' || hash.back() == ' ' || hash.back() == '\t'))
        hash.pop_back();
    if (auto checked = checkHash(hash); !checked) return checked.error();
    return hash;
}

// Whether the folder `folder` can be trusted to hold a code file of `owner`; if not, why.
Result<void> trustFolder(const std::filesystem::path& folder, uid_t owner) {
    const char* whose = owner == 0 ? "root" : "you";
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return failWithErrno("its folder cannot be read");
    if (info.st_uid != owner)
        return fail("its folder " + folder.string() + " does not belong to " + whose);
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return fail("others than its owner may write its folder " + folder.string());
    }
    return ok();
}

// Whether the code file `path` of `owner` can be trusted; if not, why. Through a link, the
// folder of the file it leads to is judged too: whoever may write there may put a code of their
// own in its place.
Result<void> trust(const std::filesystem::path& path, uid_t owner) {
    const char* whose = owner == 0 ? "root" : "you";
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) return failWithErrno("it leads to no file");
    if (!S_ISREG(file.st_mode)) return fail("it is not a regular file");
    if (file.st_uid != owner) return fail(std::string("it does not belong to ") + whose);
    if ((file.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return fail("others than its owner may write it");
    if (auto folderTrusted = trustFolder(path.parent_path(), owner); !folderTrusted)
        return folderTrusted;
    std::error_code error;
    const auto target = std::filesystem::canonical(path, error);
    if (error) return fail("it cannot be followed: " + error.message(), error.value());
    const auto folder = std::filesystem::canonical(path.parent_path(), error);
    if (error || target.parent_path() != folder) return trustFolder(target.parent_path(), owner);
    return ok();
}

}  // namespace

std::filesystem::path userAccessCodePath() {
    std::filesystem::path base;
    // A relative XDG_CONFIG_HOME is passed over in favour of HOME, so the result does not hang on
    // the working directory.
    if (const auto xdg = environmentValue("XDG_CONFIG_HOME");
        xdg && !xdg->empty() && xdg->front() == '/') {
        base = *xdg;
    } else if (const auto home = environmentValue("HOME"); home && !home->empty()) {
        base = std::filesystem::path(*home) / ".config";
    } else if (const auto user = currentUser(); user && !user->home.empty()) {
        // The user database only when the environment names no home.
        base = std::filesystem::path(user->home) / ".config";
    } else {
        // An empty path means no home is known: storeAccessCode refuses it and findAccessCode
        // skips it.
        return {};
    }
    return base / kFolderName / kFileName;
}

std::filesystem::path systemAccessCodePath() {
    return std::filesystem::path("/etc/xdg") / kFolderName / kFileName;
}

bool isValidAccessCode(std::string_view code) {
    if (code.size() != 4) return false;
    for (const char c : code) {
        // The code stays text throughout, so leading zeros count: "0042" is valid and differs from
        // "42", which is too short.
        if (c < '0' || c > '9') return false;
    }
    return true;
}

Result<void> storeAccessCode(std::string_view code, const std::filesystem::path& path,
                             bool machineWide) {
    if (!isValidAccessCode(code))
        return fail("the access code must be exactly four decimal digits");
    if (path.empty()) return fail("no configuration folder is known (HOME is not set)");
    if (!sodiumReady()) return fail("the hashing library could not be initialised");

    std::array<char, crypto_pwhash_STRBYTES> hash{};
    if (::crypto_pwhash_str(hash.data(), code.data(), code.size(), ACCESS_CODE_HASH_PASSES,
                            ACCESS_CODE_HASH_MEMORY) != 0) {
        return fail("hashing the access code failed (out of memory)", ENOMEM);
    }
    std::string content(hash.data());
    content += '\n';

    if (auto made = makeFolders(path.parent_path(), machineWide ? 0755 : 0700); !made) return made;
    // A reader sees the old code or the new, never a partial file.
    return replaceFileAtomically(path.string(), content, machineWide ? 0644 : 0600);
}

StoredAccessCode findAccessCode(const std::filesystem::path& userPath,
                                const std::filesystem::path& systemPath) {
    StoredAccessCode stored;
    const struct {
        const std::filesystem::path& path;
        uid_t owner;
        bool machineWide;
    } places[] = {{systemPath, 0, true}, {userPath, ::geteuid(), false}};
    for (const auto& place : places) {
        // Anything by that name counts, a link to nothing too: it is there, so it must work.
        struct stat entry {};
        if (place.path.empty() || ::lstat(place.path.c_str(), &entry) != 0) continue;
        std::string why;
        if (auto trusted = trust(place.path, place.owner); !trusted) {
            why = trusted.message();
        } else if (auto read = readHash(place.path); !read) {
            why = read.message();
        } else {
            stored.hash = std::move(read).value();
            stored.machineWide = place.machineWide;
            return stored;
        }
        if (place.machineWide) {
            // Fails closed: a user's own code must not stand in for a broken machine-wide one.
            stored.machineWide = true;
            stored.unusable = "the machine-wide access code in " + place.path.string() +
                              " cannot be used: " + why;
            return stored;
        }
        stored.warnings.push_back("ignoring the access code in " + place.path.string() + ": " +
                                  why);
    }
    return stored;
}

AccessCodeCheck checkAccessCode(std::string_view typed, const StoredAccessCode& stored) {
    if (stored.unusable || !stored.hash || !sodiumReady()) return AccessCodeCheck::NotConfigured;
    if (!isValidAccessCode(typed)) return AccessCodeCheck::Wrong;
    // Verified straight from the caller's text: no copy of the typed code is made to wipe.
    const bool right =
        ::crypto_pwhash_str_verify(stored.hash->c_str(), typed.data(), typed.size()) == 0;
    return right ? AccessCodeCheck::Right : AccessCodeCheck::Wrong;
}

AccessCodeCheck checkAccessCode(std::string_view typed, const std::filesystem::path& userPath,
                                const std::filesystem::path& systemPath) {
    // Looks the files up afresh on each call, so a newly stored code counts at once. The warnings
    // are not passed on; a caller that wants them calls findAccessCode itself.
    return checkAccessCode(typed, findAccessCode(userPath, systemPath));
}

}  // namespace vornix
