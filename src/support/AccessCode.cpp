/*
 * Keeps a four-digit access code as a libsodium password hash on the first line of a file, and
 * checks typed codes against it. storeAccessCode hashes the code and swaps the new file in by
 * rename. findAccessCode tries the machine-wide file and then the user's, passing over a file
 * whose ownership or permissions distrust objects to. checkAccessCode verifies the typed code
 * against the hash found. Both hashing and verifying first make sure that sodiumReady has
 * initialised the library.
 */
#include "support/AccessCode.h"

#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

#include "support/ErrorText.h"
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

// Closes a descriptor on every path out of the writer.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    // Gives the descriptor up without closing it, for a caller that must see the result of close
    // itself.
    int release() { return std::exchange(m_fd, -1); }
    void reset() {
        if (m_fd >= 0) ::close(m_fd);
        // Makes a second reset harmless: the destructor still runs after an explicit one.
        m_fd = -1;
    }

private:
    int m_fd;
};

// Creates each missing folder of `folder` with `mode` (a user's configuration folders are
// private; the machine's are readable by all).
std::optional<std::string> makeFolders(const std::filesystem::path& folder, mode_t mode) {
    std::filesystem::path partial;
    // Walks down from the root: /etc/xdg/a tries "/", "/etc", "/etc/xdg" and "/etc/xdg/a". Those
    // already there answer EEXIST and keep their mode.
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
            // An interrupted write has consumed nothing, so the same range is tried again.
            if (errno == EINTR) continue;
            return false;
        }
        // write may take only part of the data; the loop goes on with the rest.
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// The stored hash, absent when the file is missing, unreadable or holds no hash.
std::optional<std::string> readHash(const std::filesystem::path& path) {
    if (path.empty()) return std::nullopt;
    std::ifstream file(path);
    if (!file) return std::nullopt;
    std::string hash;
    std::getline(file, hash);
    while (!hash.empty() && (hash.back() == '\r' || hash.back() == ' ' || hash.back() == '\t'))
        hash.pop_back();
    // crypto_pwhash_STRBYTES counts the terminating null, so a valid hash is always shorter. The
    // leading '$' is only a quick test of form; verification does the real parsing.
    if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES || hash.front() != '$')
        return std::nullopt;
    return hash;
}

// Why the code file `path` of `owner` cannot be trusted; nothing when it can.
std::optional<std::string> distrust(const std::filesystem::path& path, const struct stat& file,
                                    uid_t owner) {
    const char* whose = owner == 0 ? "root" : "you";
    if (!S_ISREG(file.st_mode)) return std::string("it is not a regular file");
    if (file.st_uid != owner) return std::string("it does not belong to ") + whose;
    // Modes 0600 and 0644 pass, 0664 does not.
    if ((file.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return std::string("others than its owner may write it");
    // The folder matters as much as the file: whoever may write it can put another file under the
    // same name, whatever the file's own mode.
    const auto folder = path.parent_path();
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return errnoText("its folder cannot be read", errno);
    if (info.st_uid != owner)
        return "its folder " + folder.string() + " does not belong to " + whose;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "others than its owner may write its folder " + folder.string();
    }
    return std::nullopt;
}

// About a quarter of a second per hash where the machine allows, never less than libsodium's
// interactive cost: the passes are scaled from one timed hash at that cost (once a process).
unsigned long long hashPasses() {
    // The first call pays for one extra hash; later calls reuse the result.
    static const unsigned long long passes = [] {
        constexpr double TARGET_SECONDS = 0.25;
        constexpr unsigned long long MAX_PASSES = 32;
        std::array<char, crypto_pwhash_STRBYTES> probe{};
        const auto started = std::chrono::steady_clock::now();
        // Uses the same memory limit as storeAccessCode, otherwise the measured time would not
        // carry over to the real hash.
        if (::crypto_pwhash_str(probe.data(), "probe", 5, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
            return static_cast<unsigned long long>(crypto_pwhash_OPSLIMIT_INTERACTIVE);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // With an interactive limit of 2, a probe of 0.05 s gives 2 * 0.25 / 0.05 = 10 passes. One
        // of 0.5 s gives 1, raised to 2, and one of 0.01 s gives 50, cut to 32. The 1e-3 floor
        // keeps a near-zero time from blowing up the division.
        const double scaled =
            crypto_pwhash_OPSLIMIT_INTERACTIVE * TARGET_SECONDS / std::max(seconds, 1e-3);
        return std::clamp(static_cast<unsigned long long>(std::llround(scaled)),
                          static_cast<unsigned long long>(crypto_pwhash_OPSLIMIT_INTERACTIVE),
                          MAX_PASSES);
    }();
    return passes;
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

std::optional<std::string> storeAccessCode(std::string_view code, const std::filesystem::path& path,
                                           bool machineWide) {
    if (!isValidAccessCode(code)) return "the access code must be exactly four decimal digits";
    if (path.empty()) return "no configuration folder is known (HOME is not set)";
    if (!sodiumReady()) return "the hashing library could not be initialised";

    std::array<char, crypto_pwhash_STRBYTES> hash{};
    if (::crypto_pwhash_str(hash.data(), code.data(), code.size(), hashPasses(),
                            crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        return "hashing the access code failed (out of memory)";
    }
    // The string holds the salt and cost along with the hash, so a code stored with one number of
    // passes still verifies where hashPasses gives another.
    std::string content(hash.data());
    content += '\n';

    if (auto failure = makeFolders(path.parent_path(), machineWide ? 0755 : 0700)) return failure;

    // Written next to the final file and renamed over it, so a reader sees the old or the new
    // code, never a partial file.
    std::string temporary = path.string() + ".XXXXXX";
    // mkstemp replaces the XXXXXX in place, so from here on `temporary` is the real name. When it
    // fails there is no file to remove, hence no discard.
    FileDescriptor fd(::mkstemp(temporary.data()));
    if (fd.get() < 0)
        return errnoText("cannot create a file in " + path.parent_path().string(), errno);
    const auto discard = [&](const std::string& what) {
        // Saved first, because close and unlink may overwrite errno before the message is built.
        const int error = errno;
        fd.reset();
        ::unlink(temporary.c_str());
        return errnoText(what, error);
    };
    // mkstemp creates the file for its owner only; a machine-wide code must be opened up for other
    // users to read. fchmod is not narrowed by the umask.
    if (::fchmod(fd.get(), machineWide ? 0644 : 0600) != 0)
        return discard("cannot restrict " + temporary);
    if (!writeAll(fd.get(), content.data(), content.size()))
        return discard("cannot write " + temporary);
    // Flushed before the rename, so that a crash cannot leave the final name on content that never
    // reached the disk.
    if (::fsync(fd.get()) != 0) return discard("cannot flush " + temporary);
    // Closed by hand because close can still report a write error. release() comes first, so
    // neither discard nor the destructor closes the number again.
    if (::close(fd.release()) != 0) return discard("cannot close " + temporary);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return discard("cannot replace " + path.string());
    return std::nullopt;
}

StoredAccessCode findAccessCode(const std::filesystem::path& userPath,
                                const std::filesystem::path& systemPath) {
    StoredAccessCode stored;
    // The order is the precedence: a usable machine-wide code wins over the user's own. Each place
    // names the owner its file must have, root or the effective user.
    const struct {
        const std::filesystem::path& path;
        uid_t owner;
        bool machineWide;
    } places[] = {{systemPath, 0, true}, {userPath, ::geteuid(), false}};
    for (const auto& place : places) {
        struct stat file {};
        // A missing file is an ordinary case and leaves no warning.
        if (place.path.empty() || ::stat(place.path.c_str(), &file) != 0) continue;
        if (const auto why = distrust(place.path, file, place.owner)) {
            stored.warnings.push_back("ignoring the access code in " + place.path.string() + ": " +
                                      *why);
            continue;
        }
        // A file that passes the checks but holds no hash falls through to the next place, also
        // without a warning.
        if (auto hash = readHash(place.path)) {
            stored.hash = std::move(hash);
            stored.machineWide = place.machineWide;
            return stored;
        }
    }
    return stored;
}

AccessCodeCheck checkAccessCode(std::string_view typed, const StoredAccessCode& stored) {
    // Tested before the typed text, so even a malformed entry gives NotConfigured when there is no
    // hash to compare with.
    if (!stored.hash || !sodiumReady()) return AccessCodeCheck::NotConfigured;
    // Spares malformed input the deliberately slow verification.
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
