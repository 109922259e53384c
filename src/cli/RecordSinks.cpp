/*
 * Picks a JSON-lines file or a database by the kind of the name, and vets file names before they
 * are used. The check for a recording target creates nothing and comes before the sink is opened;
 * a listing has its own opening, which refuses missing names, folders and devices. PostgreSQL
 * names skip the file checks.
 */
#include "cli/RecordSinks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>

#include "cli/FileTarget.h"
#include "cli/JsonLinesRecords.h"
#include "records/RecordStores.h"
#include "support/ErrorText.h"

namespace vornix::cli {

Result<void> checkRecordTarget(const std::string& target, const std::string& profile) {
    if (recordKindOf(target) == RecordKind::Postgres) return ok();
    const auto checked = checkFileTarget(target);
    if (!checked) return checked.error();
    const FileTarget& file = checked.value();
    if (!file.exists) {
        // Making a new file takes both write and search permission on its folder.
        if (::access(folderOf(file.path).c_str(), W_OK | X_OK) != 0)
            return vornix::fail("folder " + folderOf(file.path) + ": " + errorText(errno), errno);
        return ok();
    }
    struct stat record {};
    struct stat source {};
    // Device and inode numbers are compared instead of paths, so the profile is recognised under
    // another spelling, a symbolic link or a hard link. When either stat fails, the comparison
    // counts as no match.
    if (::stat(file.path.c_str(), &record) == 0 && ::stat(profile.c_str(), &source) == 0 &&
        record.st_dev == source.st_dev && record.st_ino == source.st_ino) {
        return vornix::fail("it is the profile itself");
    }
    if (::access(file.path.c_str(), W_OK) != 0) return vornix::fail(errorText(errno), errno);
    return ok();
}

Result<std::unique_ptr<RecordSink>> openRecordSink(const std::string& target) {
    if (recordKindOf(target) != RecordKind::JsonLines) return openRecordDatabase(target, true);
    auto opened = JsonLinesRecords::openForAppending(target);
    if (!opened) return opened.error();
    return std::unique_ptr<RecordSink>(std::move(opened).value());
}

Result<std::unique_ptr<RecordSink>> openRecordSource(const std::string& source) {
    const RecordKind kind = recordKindOf(source);
    if (kind != RecordKind::Postgres) {
        // SQLite would make an empty database of a name that is not there.
        std::error_code error;
        // With an error code passed in, exists does not throw; it returns false for a name that
        // cannot be examined.
        if (!std::filesystem::exists(source, error)) return vornix::fail("no such file", ENOENT);
        if (std::filesystem::is_directory(source, error))
            return vornix::fail("is a folder", EISDIR);
        // A terminal or serial port would be read until its line sends, and opening one may
        // reset what is attached to it.
        if (std::filesystem::is_character_file(source, error) ||
            std::filesystem::is_block_file(source, error)) {
            return vornix::fail("is a device, not a file");
        }
    }
    if (kind != RecordKind::JsonLines) return openRecordDatabase(source, false);
    return std::unique_ptr<RecordSink>(std::make_unique<JsonLinesRecords>(source));
}

std::string hostName() {
    std::array<char, 256> name{};
    // One byte less than the array is offered, so the zeroed last byte ends the text even if a
    // long name is cut without a terminator.
    if (::gethostname(name.data(), name.size() - 1) != 0) return "unknown";
    return name.data();
}

}  // namespace vornix::cli
