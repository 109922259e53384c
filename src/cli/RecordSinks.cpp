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

std::optional<std::string> checkRecordTarget(const std::string& target,
                                             const std::string& profile) {
    if (recordKindOf(target) == RecordKind::Postgres) return std::nullopt;
    const auto checked = checkFileTarget(target);
    if (!checked) return checked.message();
    const FileTarget& file = checked.value();
    if (!file.exists) {
        if (::access(folderOf(file.path).c_str(), W_OK | X_OK) != 0)
            return "folder " + folderOf(file.path) + ": " + errorText(errno);
        return std::nullopt;
    }
    struct stat record {};
    struct stat source {};
    if (::stat(file.path.c_str(), &record) == 0 && ::stat(profile.c_str(), &source) == 0 &&
        record.st_dev == source.st_dev && record.st_ino == source.st_ino) {
        return std::string("it is the profile itself");
    }
    if (::access(file.path.c_str(), W_OK) != 0) return errorText(errno);
    return std::nullopt;
}

std::variant<std::unique_ptr<RecordSink>, std::string> openRecordSink(const std::string& target) {
    if (recordKindOf(target) != RecordKind::JsonLines) return openRecordDatabase(target, true);
    auto opened = JsonLinesRecords::openForAppending(target);
    if (auto* error = std::get_if<std::string>(&opened)) return *error;
    return std::unique_ptr<RecordSink>(
        std::move(std::get<std::unique_ptr<JsonLinesRecords>>(opened)));
}

std::variant<std::unique_ptr<RecordSink>, std::string> openRecordSource(const std::string& source) {
    const RecordKind kind = recordKindOf(source);
    if (kind != RecordKind::Postgres) {
        // SQLite would make an empty database of a name that is not there.
        std::error_code error;
        if (!std::filesystem::exists(source, error)) return std::string("no such file");
        if (std::filesystem::is_directory(source, error)) return std::string("is a folder");
        // A terminal or serial port would be read until its line sends, and opening one may
        // reset what is attached to it.
        if (std::filesystem::is_character_file(source, error) ||
            std::filesystem::is_block_file(source, error)) {
            return std::string("is a device, not a file");
        }
    }
    if (kind != RecordKind::JsonLines) return openRecordDatabase(source, false);
    return std::unique_ptr<RecordSink>(std::make_unique<JsonLinesRecords>(source));
}

std::string hostName() {
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0) return "unknown";
    return name.data();
}

}  // namespace vornix::cli
