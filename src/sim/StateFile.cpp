#include "sim/StateFile.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <system_error>

namespace vornix::sim {

namespace {

struct Field {
    const char* key;
    std::uint16_t Settings::*member;
};

constexpr Field kFields[] = {
    {"currThreshold", &Settings::currThreshold}, {"minIRDetection", &Settings::minIRDetection},
    {"posRotation", &Settings::posRotation},     {"negRotation", &Settings::negRotation},
    {"motorSpeed", &Settings::motorSpeed},       {"cycleTimeoutMins", &Settings::cycleTimeoutMins},
};

}  // namespace

std::optional<Settings> loadSettings(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    const nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    Settings settings;
    for (const auto& field : kFields) {
        const auto it = json.find(field.key);
        if (it != json.end() && it->is_number_integer()) {
            // The device keeps the low 16 bits of whatever number it is given.
            settings.*field.member = static_cast<std::uint16_t>(it->get<long long>());
        }
    }
    return settings;
}

bool saveSettings(const std::filesystem::path& file, const Settings& settings) {
    nlohmann::json json = nlohmann::json::object();
    for (const auto& field : kFields) json[field.key] = settings.*field.member;
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        if (!out) return false;
        out << json.dump(2) << '\n';
        if (!out.flush()) return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, file, error);
    return !error;
}

}  // namespace vornix::sim
