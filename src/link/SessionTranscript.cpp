/*
 * Lays out a loaded session log as lines of text. sessionTranscript() first describes the session
 * from the header fields that are present, then adds a blank line, a column heading and one line
 * per event. Each event line starts with timeColumn(); written bytes follow directly, read bytes
 * after padding of kSentWidth, and other events as a note from eventNote(). The heading and the
 * rows rely on the same two width constants, so they stay aligned when a width changes.
 */
#include "link/SessionTranscript.h"

#include <cstdio>

#include "support/PrintableText.h"

namespace vornix {

namespace {

// Where the received bytes begin on a line: after the time and the sent column.
constexpr std::size_t kTimeWidth = 12;
constexpr std::size_t kSentWidth = 32;

// Right-aligns the time in ten characters and adds two spaces: "12.000250" has nine, so it gets
// one space in front. From 1000 seconds on the text is longer than ten, and the row shifts right
// instead of losing digits.
std::string timeColumn(std::int64_t micros) {
    std::string text = sessionSeconds(micros);
    if (text.size() < kTimeWidth - 2) text.insert(0, kTimeWidth - 2 - text.size(), ' ');
    return text + "  ";
}

std::string commandLineText(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) {
        if (!text.empty()) text += ' ';
        // An empty word counts as not plain, so its quotes keep it visible between the spaces.
        const bool plain = !word.empty() && word.find_first_of(" \t'\"\\$") == std::string::npos;
        text += plain ? printableText(word) : "'" + printableText(word) + "'";
    }
    return text;
}

std::string plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// What an event that carries no bytes says, in the sent column.
std::string eventNote(const SessionEvent& event) {
    // Connection 0 means the event has no number, so nothing is added for it.
    const std::string connection =
        event.connection == 0 ? "" : " (connection " + std::to_string(event.connection) + ")";
    switch (event.kind) {
        case SessionEventKind::Open:
            return "-- opened " + printableText(event.port) + connection;
        case SessionEventKind::Attach:
            return "-- open already: " + printableText(event.port) + connection;
        case SessionEventKind::OpenFailed:
            return "-- could not open " + printableText(event.port) + ": " +
                   printableText(event.error);
        case SessionEventKind::WriteFailed:
            return "-- write refused: " + printableText(event.error);
        case SessionEventKind::HangUp:
            return "-- hang-up: the port is gone";
        case SessionEventKind::TimeOut:
            // With one reply awaited and none received this reads "-- time-out: 1 reply awaited, 0
            // came".
            return "-- time-out: " + plural(event.awaited, "reply", "replies") + " awaited, " +
                   std::to_string(event.received) + " came";
        case SessionEventKind::Close:
            return "-- closed" + connection;
        case SessionEventKind::End:
            return "-- end of the recording";
        case SessionEventKind::Write:
        case SessionEventKind::Read:
            // These carry bytes, which sessionTranscript() prints itself; listing them without a
            // default lets the compiler warn about a kind not handled here.
            break;
    }
    return {};
}

}  // namespace

std::string escapedBytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        // char may be signed; without the cast a byte such as 0xE9 would be negative and print as
        // more than two hex digits.
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
            // Doubled, so that a received backslash followed by x41 is not mistaken for an escape.
            // The `continue` here goes on to the next byte, past the range test below.
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            default:
                break;
        }
        if (byte >= 0x20 && byte < 0x7F) {
            out.push_back(c);
        } else {
            // The escape takes four characters and the terminating zero, so eight are enough.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(byte));
            out += escaped;
        }
    }
    return out;
}

std::vector<std::string> sessionTranscript(const SessionLog& log) {
    const SessionHeader& header = log.header;
    std::vector<std::string> lines;
    std::string about =
        "session recorded by " + printableText(header.program.empty() ? "?" : header.program);
    if (!header.toolVersion.empty()) about += " " + printableText(header.toolVersion);
    if (!header.started.empty()) about += ", started " + printableText(header.started);
    lines.push_back(about);
    if (!header.commandLine.empty()) {
        lines.push_back("command line: " + commandLineText(header.commandLine));
    }
    if (header.port) lines.push_back("port asked for: " + printableText(*header.port));
    lines.emplace_back();

    std::string columns = "time (s)";
    // The title's 8 characters get 2 spaces in front. With the two spaces and "sent" that makes
    // 16, and 28 more put "received" at offset 44, which is kTimeWidth + kSentWidth. A title
    // longer than ten characters would make the unsigned subtraction wrap.
    columns.insert(0, kTimeWidth - 2 - columns.size(), ' ');
    columns += "  sent";
    columns.append(kSentWidth - 4, ' ');
    columns += "received";
    lines.push_back(columns);
    for (const SessionEvent& event : log.events) {
        std::string line = timeColumn(event.micros);
        // Sent bytes are neither cut nor wrapped: more than 32 characters run on below the
        // "received" heading.
        if (event.kind == SessionEventKind::Write) {
            line += escapedBytes(event.data);
        } else if (event.kind == SessionEventKind::Read) {
            line.append(kSentWidth, ' ');
            line += escapedBytes(event.data);
        } else {
            line += eventNote(event);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace vornix
