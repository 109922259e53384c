#include "device/SettingsFile.h"

#include <array>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <vector>

#include "device/MotorLimitsJson.h"
#include "device/SettingTable.h"
#include "device/SmallFileRead.h"

namespace vornix {

namespace {

using OrderedJson = nlohmann::ordered_json;

// Deeper than the file ever goes (two levels); a hostile file of nested brackets stops here.
constexpr std::size_t MAX_DEPTH = 16;

// Builds the document like the library's own parser, and refuses on the way what the library
// lets through: a key given twice (it keeps the last), and numbers that are not plain digits
// (a sign, a fraction, an exponent: "-0", "1.0", "7e0", "1e400").
class StrictReader {
public:
    explicit StrictReader(OrderedJson& root) : m_dom(root, false) {}

    const std::optional<std::string>& error() const { return m_error; }

    bool null() { return scalar() && m_dom.null(); }
    bool boolean(bool value) { return scalar() && m_dom.boolean(value); }
    bool number_integer(OrderedJson::number_integer_t value) {
        // The library passes only negative numbers (and -0) here.
        return refuseNumber(value == 0 ? "-0" : std::to_string(value));
    }
    bool number_unsigned(OrderedJson::number_unsigned_t value) {
        return scalar() && m_dom.number_unsigned(value);
    }
    bool number_float(OrderedJson::number_float_t, const std::string& text) {
        return refuseNumber(text);
    }
    bool string(std::string& value) { return scalar() && m_dom.string(value); }
    bool binary(OrderedJson::binary_t& value) { return scalar() && m_dom.binary(value); }

    bool start_object(std::size_t size) {
        if (!open()) return false;
        m_keys.emplace_back(std::set<std::string>{});
        return m_dom.start_object(size);
    }
    bool key(std::string& name) {
        auto& seen = m_keys.back();
        if (seen && !seen->insert(name).second) {
            return fail("\"" + name + "\" is given twice" + where());
        }
        m_path.back() = name;
        return m_dom.key(name);
    }
    bool end_object() {
        close();
        return m_dom.end_object();
    }
    bool start_array(std::size_t size) {
        if (!open()) return false;
        m_keys.emplace_back(std::nullopt);
        return m_dom.start_array(size);
    }
    bool end_array() {
        close();
        return m_dom.end_array();
    }

    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& error) {
        if (m_error) return false;
        if (error.id == 406) {  // a number too large for a double
            return refuseNumber("a number out of range");
        }
        if (m_complete)
            return fail("trailing data after the JSON object (byte " + std::to_string(position) +
                        ")");
        return fail("not a JSON file (syntax error at byte " + std::to_string(position) + ")");
    }

private:
    bool scalar() {
        if (m_keys.empty()) m_complete = true;
        return true;
    }
    bool open() {
        if (m_keys.size() >= MAX_DEPTH) return fail("not a settings file (nested too deeply)");
        m_path.emplace_back();
        return true;
    }
    void close() {
        m_keys.pop_back();
        m_path.pop_back();
        if (m_keys.empty()) m_complete = true;
    }
    // " in \"settings\"" for a key inside the settings object, else nothing.
    std::string where() const {
        return m_path.size() >= 2 ? " in \"" + m_path[m_path.size() - 2] + "\"" : "";
    }
    bool refuseNumber(const std::string& text) {
        if (m_path.empty()) return fail("not a JSON object");
        const std::string name = m_path.empty() ? std::string() : m_path.back();
        if (m_path.size() == 2 && m_path[0] == "settings") {
            return fail("setting '" + name +
                        "' is not an integer 0..65535 written as plain digits (" + text + ")");
        }
        return fail("\"" + name + "\" is not a whole number written as plain digits (" + text +
                    ")");
    }
    bool fail(std::string message) {
        if (!m_error) m_error = std::move(message);
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<OrderedJson> m_dom;
    std::vector<std::optional<std::set<std::string>>> m_keys;  // per open object (none: array)
    std::vector<std::string> m_path;  // the key last read at each open level
    bool m_complete = false;          // the top-level value has ended
    std::optional<std::string> m_error;
};

std::optional<std::uint16_t> settingFromJson(const OrderedJson& value) {
    // Signs, fractions and exponents were refused while reading; this leaves 3, "3" and true.
    if (!value.is_number_unsigned()) return std::nullopt;
    const auto v = value.get<std::uint64_t>();
    if (v > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(v);
}

}  // namespace

std::string formatSettingsFile(const SettingsFileContent& content) {
    OrderedJson file = OrderedJson::object();
    file["format"] = SETTINGS_FILE_FORMAT;
    file["version"] = SETTINGS_FILE_VERSION;
    file["revision"] = content.revision;
    file["saved"] = content.saved;
    OrderedJson settings = OrderedJson::object();
    for (const auto& info : settingTable()) {
        settings[std::string(info.name)] = settingValue(content.settings, info.id);
    }
    file["settings"] = std::move(settings);
    if (content.motorTest) file["motor-test"] = motorLimitsJson(*content.motorTest);
    // A revision that is not UTF-8 must not stop the file from being written.
    return file.dump(2, ' ', false, OrderedJson::error_handler_t::replace) + "\n";
}

std::variant<SettingsFileContent, std::string> parseSettingsFile(std::string_view text) {
    if (text.size() > SETTINGS_FILE_MAX_BYTES)
        return std::string("larger than 64 KiB: not a settings file");
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        return std::string("starts with a byte-order mark (save it as UTF-8 without one)");

    // The library takes a NUL byte for the end of the text and would ignore whatever follows.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        return "not a JSON file (a NUL byte at byte " + std::to_string(nul) + ")";
    }

    OrderedJson file;
    StrictReader reader(file);
    bool parsed = false;
    try {
        parsed = OrderedJson::sax_parse(text.begin(), text.end(), &reader);
    } catch (const std::exception&) {
        parsed = false;
    }
    if (!parsed) return reader.error().value_or("not a JSON file");
    if (!file.is_object()) return std::string("not a JSON object");

    const auto format = file.find("format");
    if (format == file.end() || !format->is_string() ||
        format->get<std::string>() != SETTINGS_FILE_FORMAT) {
        return std::string("not a settings backup (\"format\" is not \"") + SETTINGS_FILE_FORMAT +
               "\")";
    }
    const auto version = file.find("version");
    if (version == file.end() || !version->is_number_unsigned() ||
        version->get<std::uint64_t>() != static_cast<std::uint64_t>(SETTINGS_FILE_VERSION)) {
        return std::string("unsupported backup version (expected 1)");
    }
    SettingsFileContent content{"", "", SettingsData(0, 0, 0, 0, 0, 0)};
    for (const char* key : {"revision", "saved"}) {
        const auto entry = file.find(key);
        if (entry == file.end()) continue;
        if (!entry->is_string()) return std::string("\"") + key + "\" is not a text";
        (std::string_view(key) == "revision" ? content.revision : content.saved) =
            entry->get<std::string>();
    }

    const auto settings = file.find("settings");
    if (settings == file.end() || !settings->is_object())
        return std::string("no \"settings\" object");
    for (const auto& [name, value] : settings->items()) {
        if (findSetting(name) == nullptr) return "unknown setting '" + name + "'";
    }
    for (const auto& info : settingTable()) {
        const std::string name(info.name);
        const auto entry = settings->find(name);
        if (entry == settings->end()) return "setting '" + name + "' is missing";
        const auto value = settingFromJson(*entry);
        if (!value) return "setting '" + name + "' is not an integer 0..65535";
        setSettingValue(content.settings, info.id, *value);
    }
    if (const auto motorTest = file.find("motor-test"); motorTest != file.end()) {
        auto limits = motorLimitsFromJson(*motorTest, false);
        if (const auto* message = std::get_if<std::string>(&limits)) {
            return "\"motor-test\": " + *message;
        }
        content.motorTest = std::get<MotorLimits>(limits);
    }
    return content;
}

std::variant<SettingsFileContent, std::string> readSettingsFile(const std::filesystem::path& path) {
    const auto file = readSmallFile(path, SETTINGS_FILE_MAX_BYTES);
    if (file.error) {
        if (*file.error == "is a folder") return std::string("is a folder, not a settings file");
        return *file.error;
    }
    return parseSettingsFile(file.text);
}

std::string isoTimestamp(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    std::array<char, 32> text{};
    const auto length = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text.data(), length);
}

}  // namespace vornix
