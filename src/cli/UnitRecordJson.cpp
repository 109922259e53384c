/*
 * Builds the JSON object and the CSV row of a unit's record, and rebuilds the record from a JSON
 * line. The before, after and motor-test columns hold JSON as text: they are nested as values on
 * the way out and turned back into text on the way in. unitRecordJson() and unitRecordFromJson()
 * share their key names, so a key changed in one must be changed in the other. Reading refuses a
 * line for its unit, time or result only; any other field that is missing or of the wrong type is
 * left empty or absent.
 */
#include "cli/UnitRecordJson.h"

#include "records/RecordTime.h"
#include "support/CsvText.h"

namespace vornix::cli {

namespace {

// A column's text as written in a JSON field: parsed, so the object is nested, not quoted.
Json embedded(const std::string& text) {
    // The empty text is not valid JSON and would end below as the string ""; as null it is told
    // apart, and embeddedText() makes it empty again.
    if (text.empty()) return Json();
    try {
        return Json::parse(text);
    } catch (const std::exception&) {
        // Text that does not parse is kept as a JSON string, so one odd column does not cost the
        // rest of the record.
        return Json(text);
    }
}

std::string embeddedText(const Json& value) { return value.is_null() ? "" : jsonLine(value); }

// A missing key, null and a value of another type all come back absent. The type is tested first
// because get<std::string>() throws on anything but a string.
std::optional<std::string> optionalText(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return jsonTextBytes(it->get<std::string>());
}

}  // namespace

// Missing usb, battery and reason are written as null, so their keys are there in each line; only
// motor-test is left out when absent.
Json unitRecordJson(const UnitRecord& record) {
    Json object = Json::object();
    object["unit"] = record.unit;
    object["time"] = record.time;
    object["station"] = record.station;
    object["port"] = record.port;
    if (record.usb) {
        object["usb"] = {{"vendor-id", record.usb->vendorId},
                         {"product-id", record.usb->productId},
                         {"serial", record.usb->serial}};
    } else {
        object["usb"] = Json();
    }
    object["revision"] = record.revision;
    // Null rather than 0, which would read back as a real reading.
    object["battery-raw"] = record.batteryRaw ? Json(*record.batteryRaw) : Json();
    object["before"] = embedded(record.before);
    object["after"] = embedded(record.after);
    object["result"] = record.passed ? "PASS" : "FAIL";
    object["reason"] = record.reason ? Json(*record.reason) : Json();
    if (record.motorTest) object["motor-test"] = embedded(*record.motorTest);
    return object;
}

std::optional<UnitRecord> unitRecordFromJson(const std::string& line) {
    Json object;
    try {
        object = Json::parse(line);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // A bare 12 or [] is valid JSON too, but holds no keys to look up.
    if (!object.is_object()) return std::nullopt;
    const auto unit = object.find("unit");
    const auto time = optionalText(object, "time");
    const auto result = optionalText(object, "result");
    // 7 is a unit; -7, 7.5 and "7" are not. The result must be one of the two words, or the
    // comparison with PASS further down would turn an unknown word into a failure.
    if (unit == object.end() || !unit->is_number_unsigned() || !time || !result ||
        (*result != "PASS" && *result != "FAIL")) {
        return std::nullopt;
    }
    UnitRecord record;
    record.unit = unit->get<std::uint64_t>();
    record.time = *time;
    // A time that cannot be parsed keeps its text and gets 0 here; the record is not refused for
    // it.
    record.epochMs = parseRecordTime(*time).value_or(0);
    record.station = optionalText(object, "station").value_or("");  // older lines have none
    record.port = optionalText(object, "port").value_or("");
    // Null leaves usb absent, while an object gives an identity even when some of its fields are
    // missing; those are then empty.
    if (const auto usb = object.find("usb"); usb != object.end() && usb->is_object()) {
        record.usb = UsbIdentity{optionalText(*usb, "vendor-id").value_or(""),
                                 optionalText(*usb, "product-id").value_or(""),
                                 optionalText(*usb, "serial").value_or("")};
    }
    record.revision = optionalText(object, "revision").value_or("");
    // The range is tested on 64 bits before narrowing: 65537 would otherwise become 1. A number
    // that does not fit leaves the reading absent.
    if (const auto battery = object.find("battery-raw"); battery != object.end() &&
                                                         battery->is_number_unsigned() &&
                                                         battery->get<std::uint64_t>() <= 0xFFFF) {
        record.batteryRaw = battery->get<std::uint16_t>();
    }
    record.passed = *result == "PASS";
    record.reason = optionalText(object, "reason");
    // A missing key counts as null and so gives the empty text.
    record.before = embeddedText(object.value("before", Json()));
    record.after = embeddedText(object.value("after", Json()));
    if (const auto test = object.find("motor-test"); test != object.end() && !test->is_null()) {
        record.motorTest = jsonLine(*test);
    }
    return record;
}

// Names and values are matched by position alone: the fourteen columns here must stay in the order
// of unitRecordCsvRow().
std::string unitRecordCsvHeader() {
    return "unit,time,station,port,usb_vendor,usb_product,usb_serial,revision,battery_raw,"
           "result,reason,before,after,motor_test";
}

// An absent value becomes an empty field, so the columns after it do not shift. The before, after
// and motor-test texts go in as the record holds them, without being parsed.
std::string unitRecordCsvRow(const UnitRecord& r) {
    return csvRow({
        std::to_string(r.unit),
        r.time,
        r.station,
        r.port,
        r.usb ? r.usb->vendorId : "",
        r.usb ? r.usb->productId : "",
        r.usb ? r.usb->serial : "",
        r.revision,
        r.batteryRaw ? std::to_string(*r.batteryRaw) : "",
        r.passed ? "PASS" : "FAIL",
        r.reason.value_or(""),
        r.before,
        r.after,
        r.motorTest.value_or(""),
    });
}

}  // namespace vornix::cli
