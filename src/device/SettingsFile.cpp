#include "device/SettingsFile.h"

#include <cerrno>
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

// Builds the document from the library's reading events into `root`. Every value is placed
// where the open containers say: at the top, at the end of an open array, or under the key last
// read in an open object. A pointer to an open container stays good while it is open: only the
// innermost container grows.
class DocumentBuilder {
public:
    explicit DocumentBuilder(OrderedJson& root) : m_root(root) {}

    void value(OrderedJson value) { place(std::move(value)); }
    void key(const std::string& name) { m_key = name; }
    void open(OrderedJson empty) { m_open.push_back(place(std::move(empty))); }
    void close() { m_open.pop_back(); }

private:
    OrderedJson* place(OrderedJson value) {
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        OrderedJson& parent = *m_open.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        OrderedJson& slot = parent[m_key];
        slot = std::move(value);
        return &slot;
    }

    OrderedJson& m_root;
    std::vector<OrderedJson*> m_open;  // the containers not yet closed, outermost first
    std::string m_key;                 // the key last read in the innermost open object
};

// Reads the document through the library's event interface and refuses on the way what the
// library's own parser lets through: a key given twice (it keeps the last), numbers that are not
// plain digits (a sign, a fraction, an exponent: "-0", "1.0", "7e0", "1e400"), and nesting deeper
// than any settings file goes.
class StrictReader : public nlohmann::json_sax<OrderedJson> {
public:
    explicit StrictReader(OrderedJson& root) : m_document(root) {}

    const std::optional<std::string>& error() const { return m_error; }

    bool null() override { return scalar(nullptr); }
    bool boolean(bool value) override { return scalar(value); }
    bool number_integer(number_integer_t value) override {
        // The library passes only negative numbers (and -0) here.
        return refuseNumber(value == 0 ? "-0" : std::to_string(value));
    }
    bool number_unsigned(number_unsigned_t value) override { return scalar(value); }
    bool number_float(number_float_t, const string_t& text) override { return refuseNumber(text); }
    bool string(string_t& value) override { return scalar(value); }
    bool binary(binary_t& value) override { return scalar(OrderedJson::binary(value)); }

    bool start_object(std::size_t) override {
        if (!open()) return false;
        m_keys.emplace_back(std::set<std::string>{});
        m_document.open(OrderedJson::object());
        return true;
    }
    bool key(string_t& name) override {
        auto& seen = m_keys.back();
        if (seen && !seen->insert(name).second) {
            return fail("\"" + name + "\" is given twice" + where());
        }
        m_path.back() = name;
        m_document.key(name);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override {
        if (!open()) return false;
        m_keys.emplace_back(std::nullopt);
        m_document.open(OrderedJson::array());
        return true;
    }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t position, const std::string&,
                     const OrderedJson::exception& error) override {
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
    bool scalar(OrderedJson value) {
        if (m_keys.empty()) m_complete = true;
        m_document.value(std::move(value));
        return true;
    }
    bool open() {
        if (m_keys.size() >= MAX_DEPTH) return fail("not a settings file (nested too deeply)");
        m_path.emplace_back();
        return true;
    }
    bool close() {
        m_keys.pop_back();
        m_path.pop_back();
        m_document.close();
        if (m_keys.empty()) m_complete = true;
        return true;
    }
    // " in \"settings\"" for a key inside the settings object, else nothing.
    std::string where() const {
        return m_path.size() >= 2 ? " in \"" + m_path[m_path.size() - 2] + "\"" : "";
    }
    bool refuseNumber(const std::string& text) {
        if (m_path.empty()) return fail("not a JSON object");
        const std::string name = m_path.back();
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

    DocumentBuilder m_document;
    std::vector<std::optional<std::set<std::string>>> m_keys;  // per open object (none: array)
    std::vector<std::string> m_path;  // the key last read at each open level
    bool m_complete = false;          // the top-level value has ended
    std::optional<std::string> m_error;
};

std::optional<std::uint16_t> settingFromJson(const OrderedJson& value) {
    // Signs, fractions and exponents were refused while reading; this leaves 3, "3" and true.
    if (!value.is_number_unsigned()) return std::nullopt;
    const auto v = value.get<std::uint64_t>();
    // Tested on the 64-bit value before the cast: 65535 passes, while 65536 would otherwise wrap
    // to 0.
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

Result<SettingsFileContent> parseSettingsFile(std::string_view text) {
    if (text.size() > SETTINGS_FILE_MAX_BYTES)
        return fail("larger than 64 KiB: not a settings file");
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        return fail("starts with a byte-order mark (save it as UTF-8 without one)");

    // The library takes a NUL byte for the end of the text and would ignore whatever follows.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        return fail("not a JSON file (a NUL byte at byte " + std::to_string(nul) + ")");
    }

    OrderedJson file;
    StrictReader reader(file);
    bool parsed = false;
    try {
        parsed = OrderedJson::sax_parse(text.begin(), text.end(), &reader);
    } catch (const std::exception&) {
        parsed = false;
    }
    if (!parsed) return fail(reader.error().value_or("not a JSON file"));
    if (!file.is_object()) return fail("not a JSON object");

    const auto format = file.find("format");
    if (format == file.end() || !format->is_string() ||
        format->get<std::string>() != SETTINGS_FILE_FORMAT) {
        return fail(std::string("not a settings backup (\"format\" is not \"") +
                    SETTINGS_FILE_FORMAT + "\")");
    }
    const auto version = file.find("version");
    if (version == file.end() || !version->is_number_unsigned() ||
        version->get<std::uint64_t>() != static_cast<std::uint64_t>(SETTINGS_FILE_VERSION)) {
        return fail("unsupported backup version (expected 1)");
    }
    SettingsFileContent content{"", "", SettingsData(0, 0, 0, 0, 0, 0)};
    for (const char* key : {"revision", "saved"}) {
        const auto entry = file.find(key);
        if (entry == file.end()) continue;
        if (!entry->is_string()) return fail(std::string("\"") + key + "\" is not a text");
        (std::string_view(key) == "revision" ? content.revision : content.saved) =
            entry->get<std::string>();
    }

    const auto settings = file.find("settings");
    if (settings == file.end() || !settings->is_object()) return fail("no \"settings\" object");
    for (const auto& [name, value] : settings->items()) {
        if (findSetting(name) == nullptr) return fail("unknown setting '" + name + "'");
    }
    for (const auto& info : settingTable()) {
        const std::string name(info.name);
        const auto entry = settings->find(name);
        if (entry == settings->end()) return fail("setting '" + name + "' is missing");
        const auto value = settingFromJson(*entry);
        if (!value) return fail("setting '" + name + "' is not an integer 0..65535");
        setSettingValue(content.settings, info.id, *value);
    }
    if (const auto motorTest = file.find("motor-test"); motorTest != file.end()) {
        auto limits = motorLimitsFromJson(*motorTest, false);
        if (!limits) return fail("\"motor-test\": " + limits.message());
        content.motorTest = limits.value();
    }
    return content;
}

Result<SettingsFileContent> readSettingsFile(const std::filesystem::path& path) {
    const auto file = readSmallFile(path, SETTINGS_FILE_MAX_BYTES);
    if (!file) {
        if (file.error().code == EISDIR) return fail("is a folder, not a settings file", EISDIR);
        return file.error();
    }
    return parseSettingsFile(*file);
}

}  // namespace vornix
