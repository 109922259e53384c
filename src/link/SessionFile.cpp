/*
 * Turns the text of a session file into a header and a list of events, checking every field it
 * takes. readSessionFile turns away folders and device nodes, opens the rest and passes the stream
 * to parseSessionLog, which gives the first line to headerOf and later ones to eventOf. The field
 * helpers report a bad line by throwing through refuse with its number. The parse loop catches
 * that exception in one case, a damaged last line, and then returns what it has so far.
 */
#include "link/SessionFile.h"

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <istream>
#include <nlohmann/json.hpp>

#include "support/ErrorText.h"
#include "support/FileInput.h"
#include "support/LineRead.h"

namespace vornix {

namespace {

using Json = nlohmann::json;

// A line longer than this is no line of ours (a read holds at most a few KiB).
constexpr std::size_t kMaxLine = std::size_t{1} << 20;
// About 31 years.
constexpr double kMaxSeconds = 1e9;

[[noreturn]] void refuse(std::size_t line, const std::string& why) {
    throw SessionFileError("line " + std::to_string(line) + ": " + why);
}

std::string textField(const Json& object, const char* key, std::size_t line) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        refuse(line, std::string("\"") + key + "\" must be a text");
    }
    return found->get<std::string>();
}

std::size_t countField(const Json& object, const char* key, std::size_t line) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_unsigned()) {
        refuse(line, std::string("\"") + key + "\" must be a whole number");
    }
    return found->get<std::size_t>();
}

SessionHeader headerOf(const Json& first) {
    // The object test comes first because value() throws a JSON exception on anything else. A
    // missing "format" yields null, which differs from the expected text and is refused too.
    if (!first.is_object() || first.value("format", Json()) != SESSION_FORMAT) {
        refuse(1, "not a session file (no \"format\": \"vornix-session\")");
    }
    const auto version = first.find("version");
    if (version == first.end() || !version->is_number_integer()) {
        refuse(1, "\"version\" must be a whole number");
    }
    if (version->get<long long>() != SESSION_VERSION) {
        refuse(1, "version " + version->dump() + " is not known (this tool reads version " +
                      std::to_string(SESSION_VERSION) + ")");
    }
    SessionHeader header;
    header.program = first.value("program", "");
    header.toolVersion = first.value("tool-version", "");
    header.started = first.value("started", "");
    // The command line and the port are optional: a missing one, or one of another type, is passed
    // over, as are words that are not texts.
    if (const auto line = first.find("command-line"); line != first.end() && line->is_array()) {
        for (const auto& word : *line) {
            if (word.is_string()) header.commandLine.push_back(word.get<std::string>());
        }
    }
    if (const auto port = first.find("port"); port != first.end() && port->is_string()) {
        header.port = port->get<std::string>();
    }
    return header;
}

SessionEvent eventOf(const Json& object, std::size_t line) {
    if (!object.is_object()) refuse(line, "not a JSON object");
    const auto time = object.find("t");
    // A bound far past any session keeps the time a count of microseconds that fits.
    if (time == object.end() || !time->is_number() || !std::isfinite(time->get<double>()) ||
        time->get<double>() < 0 || time->get<double>() > kMaxSeconds) {
        refuse(line, "\"t\" must be a number of seconds");
    }
    const std::string name = textField(object, "event", line);
    const auto kind = sessionEventKind(name);
    if (!kind) refuse(line, "unknown event \"" + name + "\"");

    SessionEvent event;
    // Rounded, not truncated, since a decimal fraction may be stored slightly too low: 0.0015
    // gives 1500. The largest time accepted, 1e9 seconds, gives 1e15, well within 64 bits.
    event.micros = std::llround(time->get<double>() * 1e6);
    event.kind = *kind;
    // Without "conn" the event keeps connection 0, which stands for none.
    if (const auto connection = object.find("conn"); connection != object.end()) {
        if (!connection->is_number_unsigned()) refuse(line, "\"conn\" must be a whole number");
        event.connection = connection->get<std::uint64_t>();
    }
    // Each kind demands just its own fields; the others stay at their defaults, and unexpected
    // keys in the object are ignored.
    switch (event.kind) {
        case SessionEventKind::Open:
        case SessionEventKind::Attach:
            event.port = textField(object, "port", line);
            break;
        case SessionEventKind::OpenFailed:
            event.port = textField(object, "port", line);
            event.error = textField(object, "error", line);
            break;
        case SessionEventKind::Write:
        case SessionEventKind::Read: {
            auto bytes = sessionDataBytes(textField(object, "data", line));
            if (!bytes) refuse(line, "\"data\" holds a character that is not a byte");
            event.data = std::move(*bytes);
            break;
        }
        case SessionEventKind::WriteFailed:
            event.error = textField(object, "error", line);
            break;
        case SessionEventKind::TimeOut:
            event.awaited = countField(object, "awaited", line);
            event.received = countField(object, "received", line);
            break;
        case SessionEventKind::HangUp:
        case SessionEventKind::Close:
        case SessionEventKind::End:
            break;
    }
    return event;
}

Json parsedLine(const std::string& text, std::size_t line) {
    try {
        return Json::parse(text);
    } catch (const Json::exception&) {
        // Rethrown as a SessionFileError, so that the caller's rule for a cut last line covers
        // broken JSON as well as bad fields.
        refuse(line, "not JSON");
    }
}

}  // namespace

SessionLog parseSessionLog(std::istream& in) {
    SessionLog log;
    std::string text;
    std::size_t line = 0;
    bool haveHeader = false;
    while (readLineUpTo(in, text, kMaxLine)) {
        ++line;
        // Taken before parsing, as it decides what a failure means. A last line that lacks its
        // line feed but parses is still kept.
        const bool cutShort = in.eof();  // no line feed after it
        // Outside the try block, so an overlong line is an error even when it is the last one and
        // cut short.
        if (text.size() > kMaxLine) refuse(line, "longer than any line of a session file");
        // Blank lines after the header are skipped but still counted, so later messages name the
        // right line. A blank first line goes on to the parser and is refused as not JSON.
        if (text.empty() && haveHeader) continue;
        try {
            const Json value = parsedLine(text, line);
            if (!haveHeader) {
                log.header = headerOf(value);
                haveHeader = true;
                continue;
            }
            log.events.push_back(eventOf(value, line));
        } catch (const SessionFileError&) {
            // The failed event was not appended, so the log holds the events before it. Without a
            // header there is nothing to return, and a cut first line stays an error.
            if (cutShort && haveHeader) break;  // the recording's last line, cut as it ended
            throw;
        }
    }
    if (!haveHeader) throw SessionFileError("empty: not a session file");
    return log;
}

SessionLog readSessionFile(const std::string& path) {
    std::error_code error;
    // With the error code passed in, a path that cannot be examined does not throw here; it counts
    // as no folder and is left for the open to report.
    if (std::filesystem::is_directory(path, error)) throw SessionFileError("a folder, not a file");
    // A terminal or serial port would be read until its line sends, and opening one may reset
    // what is attached to it: a device node is refused before it is opened.
    struct stat node {};
    // stat() follows symbolic links, so a link to a device is refused like the device itself.
    if (::stat(path.c_str(), &node) == 0 && (S_ISCHR(node.st_mode) || S_ISBLK(node.st_mode))) {
        throw SessionFileError("is a device, not a session file");
    }
    // Line by line, in bounded pieces: a file of any size costs one line's memory beside the
    // events it holds.
    FileInput input(path);
    if (!input.opened()) throw SessionFileError("cannot be read: " + errorText(input.error()));
    SessionLog log = parseSessionLog(input.stream());
    // Checked again after parsing, because a read error that ends the stream early would otherwise
    // pass for a shorter, complete recording.
    if (input.error() != 0) throw SessionFileError("cannot be read: " + errorText(input.error()));
    return log;
}

}  // namespace vornix
