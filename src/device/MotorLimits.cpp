/*
 * Turns the text of a limits file into a MotorLimits value, collects a test's readings into passes
 * and finds the first limit they break. Reading goes from readMotorLimitsFile through
 * parseMotorLimits, which works on raw text, to motorLimitsFromJson, which works on a parsed
 * object, and then to rangeFromJson for each part. The first problem found ends the reading with
 * an error. Apart from the recorder's own list of passes, nothing here keeps state between calls.
 */
#include "device/MotorLimits.h"

#include <set>

#include "device/MotorLimitsJson.h"
#include "device/SmallFileRead.h"

namespace vornix {

namespace {

using OrderedJson = nlohmann::ordered_json;

// A real file is some 150 bytes; the bound keeps a device node or a runaway file out.
constexpr std::size_t LIMITS_FILE_MAX_BYTES = std::size_t{64} * 1024;

// Ties a JSON key to the MotorLimits field it fills, so reading and writing share one list.
struct Part {
    const char* key;
    LimitRange MotorLimits::*range;
};
// The order here is the order of the parts in written JSON. A new row also needs its key in the
// "unknown key" message of motorLimitsFromJson, which is spelled out by hand.
constexpr Part PARTS[] = {
    {"current", &MotorLimits::current},
    {"pass-end", &MotorLimits::passEnd},
    {"samples-per-pass", &MotorLimits::samplesPerPass},
};

// An empty object is accepted and gives a range without bounds, which outside() lets every value
// pass.
Result<LimitRange> rangeFromJson(const OrderedJson& object, const std::string& key) {
    const std::string in = " in \"" + key + "\"";
    if (!object.is_object()) return fail("\"" + key + "\" is not an object");
    LimitRange range;
    for (const auto& [name, value] : object.items()) {
        std::string quoted = "\"";
        quoted += name;
        quoted += "\"";
        if (name != "min" && name != "max") {
            std::string message = "unknown key " + quoted;
            message += in;
            message += " (only \"min\" and \"max\")";
            return fail(message);
        }
        // The type is tested before the value is taken: -1, 1.5, "3" and null all stop here.
        if (!value.is_number_unsigned())
            return fail(quoted + in + " is not a whole number 0 or more");
        (name == "min" ? range.min : range.max) = value.get<std::uint64_t>();
    }
    // Equal bounds are allowed and admit exactly one value.
    if (range.min && range.max && *range.min > *range.max) {
        return fail("\"min\" is above \"max\" in \"" + key + "\"");
    }
    return range;
}

// "is below the minimum 300" / "is above the maximum 400", or nothing when within.
std::optional<std::string> outside(std::uint64_t value, const LimitRange& range) {
    // Both bounds are inclusive: with a minimum of 300, 300 passes and 299 does not.
    if (range.min && value < *range.min)
        return "is below the minimum " + std::to_string(*range.min);
    if (range.max && value > *range.max)
        return "is above the maximum " + std::to_string(*range.max);
    return std::nullopt;
}

}  // namespace

void MotorTestRecorder::addCurrent(std::uint16_t value) {
    // A new pass opens only when there is none or the last has ended, so only the last pass can be
    // open. Current 10, current 20, end 5, current 30 gives {10, 20, end 5} and {30, no end}.
    if (m_samples.empty() || m_samples.back().end) m_samples.emplace_back();
    m_samples.back().currents.push_back(value);
}

void MotorTestRecorder::endPass(std::uint16_t value) {
    // An end that follows another end, or comes first, makes a pass of its own with no current
    // samples.
    if (m_samples.empty() || m_samples.back().end) m_samples.emplace_back();
    m_samples.back().end = value;
}

int MotorTestRecorder::passesEnded() const {
    int ended = 0;
    for (const auto& pass : m_samples) ended += pass.end ? 1 : 0;
    return ended;
}

std::optional<std::string> judgeMotorTest(const MotorTestSamples& samples,
                                          const MotorLimits& limits) {
    // Passes are judged in order, and within a pass the samples come first, then their count, then
    // the end value; this order decides which breach is reported when there are several.
    for (std::size_t p = 0; p < samples.size(); ++p) {
        const auto& pass = samples[p];
        const std::string passName = "pass " + std::to_string(p + 1);
        for (std::size_t s = 0; s < pass.currents.size(); ++s) {
            const auto value = pass.currents[s];
            if (const auto broken = outside(value, limits.current)) {
                return passName + " sample " + std::to_string(s + 1) + ": current " +
                       std::to_string(value) + " " + *broken;
            }
        }
        // The count is checked for a pass without an end too, so one still running can fall below
        // the minimum.
        if (const auto broken = outside(pass.currents.size(), limits.samplesPerPass)) {
            return passName + ": " + std::to_string(pass.currents.size()) + " samples " + *broken;
        }
        if (pass.end) {
            if (const auto broken = outside(*pass.end, limits.passEnd)) {
                return passName + " end: pass end " + std::to_string(*pass.end) + " " + *broken;
            }
        }
    }
    return std::nullopt;
}

Result<MotorLimits> motorLimitsFromJson(const OrderedJson& object, bool formatRequired) {
    if (!object.is_object()) return fail("not a JSON object");
    const auto format = object.find("format");
    // A format that is present is checked even when it is not required; only an absent one may be
    // passed over. The version below follows the same rule.
    if (format != object.end() || formatRequired) {
        if (format == object.end() || !format->is_string() ||
            format->get<std::string>() != MOTOR_LIMITS_FORMAT) {
            return fail(std::string("not a limits file (\"format\" is not \"") +
                        MOTOR_LIMITS_FORMAT + "\")");
        }
    }
    const auto version = object.find("version");
    if (version != object.end() || formatRequired) {
        if (version == object.end() || !version->is_number_unsigned() ||
            version->get<std::uint64_t>() != static_cast<std::uint64_t>(MOTOR_LIMITS_VERSION)) {
            return fail("unsupported limits version (expected 1)");
        }
    }
    MotorLimits limits;
    for (const auto& [name, value] : object.items()) {
        // Already checked above; without this skip they would be refused as unknown keys.
        if (name == "format" || name == "version") continue;
        const Part* part = nullptr;
        for (const auto& candidate : PARTS) {
            if (name == candidate.key) part = &candidate;
        }
        if (part == nullptr) {
            return fail("unknown key \"" + name +
                        "\" (only \"current\", \"pass-end\" and \"samples-per-pass\")");
        }
        auto range = rangeFromJson(value, name);
        if (!range) return range.error();
        limits.*(part->range) = range.value();
    }
    return limits;
}

OrderedJson motorLimitsJson(const MotorLimits& limits) {
    OrderedJson object = OrderedJson::object();
    for (const auto& part : PARTS) {
        const LimitRange& range = limits.*(part.range);
        // A part without bounds is left out, which reads back as the same empty range.
        if (!range.min && !range.max) continue;
        OrderedJson bounds = OrderedJson::object();
        if (range.min) bounds["min"] = *range.min;
        if (range.max) bounds["max"] = *range.max;
        object[part.key] = std::move(bounds);
    }
    return object;
}

OrderedJson motorSamplesJson(const MotorTestSamples& samples) {
    OrderedJson passes = OrderedJson::array();
    for (const auto& pass : samples) {
        OrderedJson entry = OrderedJson::object();
        entry["currents"] = pass.currents;
        // A default-made JSON value is null, which marks a pass that has not ended.
        entry["end"] = pass.end ? OrderedJson(*pass.end) : OrderedJson();
        passes.push_back(std::move(entry));
    }
    return passes;
}

Result<MotorLimits> parseMotorLimits(std::string_view text) {
    if (text.size() > LIMITS_FILE_MAX_BYTES) return fail("larger than 64 KiB: not a limits file");
    // The library keeps the last of a key given twice: a second, looser bound would win unseen.
    std::vector<std::set<std::string>> keysSeen;
    // Holds the first repeated key only, and is reported once parsing is over, so a syntax error
    // takes precedence.
    std::optional<std::string> givenTwice;
    // Keeps one set of keys per open object, innermost last, so "min" may appear in both "current"
    // and "pass-end" but not twice in either.
    const auto noKeyTwice = [&](int, OrderedJson::parse_event_t event, OrderedJson& parsed) {
        if (event == OrderedJson::parse_event_t::object_start) keysSeen.emplace_back();
        if (event == OrderedJson::parse_event_t::object_end) keysSeen.pop_back();
        if (event == OrderedJson::parse_event_t::key && !keysSeen.empty() &&
            !keysSeen.back().insert(parsed.get<std::string>()).second && !givenTwice) {
            givenTwice = "\"" + parsed.get<std::string>() + "\" is given twice";
        }
        // True keeps the element; the callback only observes and drops nothing from the document.
        return true;
    };
    OrderedJson object;
    try {
        object = OrderedJson::parse(text.begin(), text.end(), noKeyTwice);
    } catch (const OrderedJson::parse_error& error) {
        return fail("not a JSON file (syntax error at byte " + std::to_string(error.byte) + ")");
    } catch (const std::exception&) {
        return fail("not a JSON file");
    }
    if (givenTwice) return fail(*givenTwice);
    return motorLimitsFromJson(object, true);
}

Result<MotorLimits> readMotorLimitsFile(const std::filesystem::path& path) {
    const auto file = readSmallFile(path, LIMITS_FILE_MAX_BYTES);
    // A read error is passed on unchanged, so the caller can tell it from a parsing message.
    if (!file) return file.error();
    return parseMotorLimits(*file);
}

}  // namespace vornix
