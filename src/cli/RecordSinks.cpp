#include "cli/RecordSinks.h"

#include <unistd.h>

#include <array>
#include <filesystem>

#include "cli/JsonLinesRecords.h"
#include "records/RecordStores.h"

namespace vornix::cli {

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
