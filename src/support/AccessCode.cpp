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

#include "support/ErrorText.h"
#include "support/FileText.h"
#include "support/ProcessEnvironment.h"

namespace vornix {

namespace {

constexpr const char* kFolderName = "VornixConfTool";
constexpr const char* kFileName = "access-code";

bool sodiumReady() {
    static const bool ready = ::sodium_init() >= 0;  // thread-safe, runs once
    return ready;
}

std::string errnoText(const std::string& what, int error) { return what + ": " + errorText(error); }

// Closes a descriptor on every path out of the writer.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// Creates each missing folder of `folder` with `mode` (a user's configuration folders are
// private; the machine's are readable by all).
std::optional<std::string> makeFolders(const std::filesystem::path& folder, mode_t mode) {
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) {
            return errnoText("cannot create " + partial.string(), errno);
        }
    }
    return std::nullopt;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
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

// Why `hash` is no hash this tool could have written: the Argon2id form, one lane, and no more
// memory or passes than any version of it used (a cost above that would make every check hang).
std::optional<std::string> badHash(std::string_view hash) {
    constexpr std::string_view kPrefix = "$argon2id$v=19$m=";
    if (hash.empty()) return std::string("it is empty");
    if (hash.substr(0, kPrefix.size()) != kPrefix || hash.size() >= crypto_pwhash_STRBYTES)
        return std::string("it holds no Argon2id hash");
    const std::string malformed = "its hash is malformed";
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
        return "its hash asks for more work (m=" + std::to_string(*memoryKiB) +
               ",t=" + std::to_string(*passes) + ",p=" + std::to_string(*lanes) +
               ") than this tool ever writes";
    }
    // libsodium's own reading of the rest (salt and hash): negative when it is no hash at all.
    const std::string terminated(hash);
    if (::crypto_pwhash_str_needs_rehash(terminated.c_str(), ACCESS_CODE_HASH_PASSES,
                                         ACCESS_CODE_HASH_MEMORY) < 0) {
        return malformed;
    }
    return std::nullopt;
}

// The hash in the code file `path` (its first line, trailing blanks dropped), or why there is
// none that can be used.
struct HashRead {
    std::optional<std::string> hash;
    std::string problem;  // when there is no hash
};
HashRead readHash(const std::filesystem::path& path) {
    errno = 0;
    const auto text = readFileText(path.string(), 4096);
    if (!text) return {std::nullopt, errnoText("it cannot be read", errno)};
    std::string hash = text->substr(0, text->find('\n'));
    while (!hash.empty() && (hash.back() == '\r' || hash.back() == ' ' || hash.back() == '\t'))
        hash.pop_back();
    if (auto bad = badHash(hash)) return {std::nullopt, std::move(*bad)};
    return {std::move(hash), {}};
}

// Why the folder `folder` cannot be trusted to hold a code file of `owner`.
std::optional<std::string> distrustFolder(const std::filesystem::path& folder, uid_t owner) {
    const char* whose = owner == 0 ? "root" : "you";
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return errnoText("its folder cannot be read", errno);
    if (info.st_uid != owner)
        return "its folder " + folder.string() + " does not belong to " + whose;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "others than its owner may write its folder " + folder.string();
    }
    return std::nullopt;
}

// Why the code file `path` of `owner` cannot be trusted; nothing when it can. Through a link,
// the folder of the file it leads to is judged too: whoever may write there may put a code of
// their own in its place.
std::optional<std::string> distrust(const std::filesystem::path& path, uid_t owner) {
    const char* whose = owner == 0 ? "root" : "you";
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) return errnoText("it leads to no file", errno);
    if (!S_ISREG(file.st_mode)) return std::string("it is not a regular file");
    if (file.st_uid != owner) return std::string("it does not belong to ") + whose;
    if ((file.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return std::string("others than its owner may write it");
    if (auto why = distrustFolder(path.parent_path(), owner)) return why;
    std::error_code error;
    const auto target = std::filesystem::canonical(path, error);
    if (error) return "it cannot be followed: " + error.message();
    const auto folder = std::filesystem::canonical(path.parent_path(), error);
    if (error || target.parent_path() != folder) return distrustFolder(target.parent_path(), owner);
    return std::nullopt;
}

}  // namespace

std::filesystem::path userAccessCodePath() {
    std::filesystem::path base;
    if (const auto xdg = environmentValue("XDG_CONFIG_HOME");
        xdg && !xdg->empty() && xdg->front() == '/') {
        base = *xdg;
    } else if (const auto home = environmentValue("HOME"); home && !home->empty()) {
        base = std::filesystem::path(*home) / ".config";
    } else if (const auto user = currentUser(); user && !user->home.empty()) {
        // The user database only when the environment names no home.
        base = std::filesystem::path(user->home) / ".config";
    } else {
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
        if (c < '0' || c > '9') return false;
    }
    return true;
}

std::optional<std::string> storeAccessCode(std::string_view code, const std::filesystem::path& path,
                                           bool machineWide) {
    if (!isValidAccessCode(code)) return "the access code must be exactly four decimal digits";
    if (path.empty()) return "no configuration folder is known (HOME is not set)";
    if (!sodiumReady()) return "the hashing library could not be initialised";

    std::array<char, crypto_pwhash_STRBYTES> hash{};
    if (::crypto_pwhash_str(hash.data(), code.data(), code.size(), ACCESS_CODE_HASH_PASSES,
                            ACCESS_CODE_HASH_MEMORY) != 0) {
        return "hashing the access code failed (out of memory)";
    }
    std::string content(hash.data());
    content += '\n';

    if (auto failure = makeFolders(path.parent_path(), machineWide ? 0755 : 0700)) return failure;

    // Written next to the final file and renamed over it, so a reader sees the old or the new
    // code, never a partial file.
    std::string temporary = path.string() + ".XXXXXX";
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return errnoText("cannot create a file in " + path.parent_path().string(), errno);
    const auto discard = [&](const std::string& what) {
        const int error = errno;
        fd.reset();
        ::unlink(temporary.c_str());
        return errnoText(what, error);
    };
    if (::fchmod(fd.get(), machineWide ? 0644 : 0600) != 0)
        return discard("cannot restrict " + temporary);
    if (!writeAll(fd.get(), content.data(), content.size()))
        return discard("cannot write " + temporary);
    if (::fsync(fd.get()) != 0) return discard("cannot flush " + temporary);
    if (::close(fd.release()) != 0) return discard("cannot close " + temporary);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return discard("cannot replace " + path.string());
    return std::nullopt;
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
        std::optional<std::string> why = distrust(place.path, place.owner);
        if (!why) {
            HashRead read = readHash(place.path);
            if (read.hash) {
                stored.hash = std::move(read.hash);
                stored.machineWide = place.machineWide;
                return stored;
            }
            why = std::move(read.problem);
        }
        if (place.machineWide) {
            // Fails closed: a user's own code must not stand in for a broken machine-wide one.
            stored.machineWide = true;
            stored.unusable = "the machine-wide access code in " + place.path.string() +
                              " cannot be used: " + *why;
            return stored;
        }
        stored.warnings.push_back("ignoring the access code in " + place.path.string() + ": " +
                                  *why);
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
    return checkAccessCode(typed, findAccessCode(userPath, systemPath));
}

}  // namespace vornix
