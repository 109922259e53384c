/*
 * Builds reply and monitor frames as strings, applying at most one fault to each reply. A reply is
 * split into start, content and terminator; the switch on the fault alters one of these before
 * they are joined, and the infra-red reply does the same with its own prefix. The frames are only
 * returned here, and sending them is up to the caller.
 */
#include "sim/Replies.h"

#include <cstdio>

#include "link/Globals.h"

namespace vornix::sim {

namespace {

// The terminator is LF CR, the reverse of the usual CR LF; the swapped form therefore looks like
// an ordinary line end.
const std::string kTerminator{static_cast<char>(END_1), static_cast<char>(END_2)};
const std::string kSwappedTerminator{static_cast<char>(END_2), static_cast<char>(END_1)};

// Another letter the tool accepts as the start of a reply, so the fault reaches the code that
// checks the letter rather than the frame test.
char otherReplyLetter(char letter) {
    return letter == static_cast<char>(READ_V_BATT_RESP) ? static_cast<char>(READ_REV_RESP)
                                                         : static_cast<char>(READ_V_BATT_RESP);
}

std::string plusOne(const std::string& number) {
    // std::stoul throws on text that does not start with a number, so `numeric` may be true only
    // for number content. The narrowing to 16 bits turns 65535 into 0.
    const unsigned long value = std::stoul(number);
    return std::to_string(static_cast<std::uint16_t>(value + 1));
}

}  // namespace

std::string replyFrame(char replyLetter, const std::string& content, bool numeric, Fault fault) {
    std::string letter(1, replyLetter);
    std::string separator(1, static_cast<char>(SEPARATOR));
    std::string body = content;
    std::string end = kTerminator;
    switch (fault) {
        case Fault::None:
        // Silent changes nothing here: the caller gets the same bytes as for None.
        case Fault::Silent:
            break;
        case Fault::WrongLetter:
            letter.assign(1, otherReplyLetter(replyLetter));
            break;
        case Fault::NoSeparator:
            separator.clear();
            break;
        case Fault::SwappedTerminator:
            end = kSwappedTerminator;
            break;
        case Fault::NoContent:
            body.clear();
            break;
        case Fault::NonNumeric:
            body = "abc";
            break;
        case Fault::WrongEcho:
            if (numeric) body = plusOne(content);
            break;
    }
    return letter + separator + body + end;
}

std::string replyFrame(char replyLetter, std::uint16_t value, Fault fault) {
    return replyFrame(replyLetter, std::to_string(value), true, fault);
}

std::string irReplyFrame(std::uint16_t value, Fault fault) {
    std::string prefix = IR_REPLY_PREFIX;
    std::string body = std::to_string(value);
    std::string end = kTerminator;
    switch (fault) {
        case Fault::None:
        case Fault::Silent:
            break;
        case Fault::WrongLetter:
            // This reply starts with a prefix instead of a letter, so the fault switches to the
            // other form: for 300, the letter, the separator and 300.
            return replyFrame(static_cast<char>(READ_IR_RESP), value, Fault::None);
        case Fault::NoSeparator:
            // Both the colon and the space go: 300 becomes IR300.
            prefix = "IR";
            break;
        case Fault::SwappedTerminator:
            end = kSwappedTerminator;
            break;
        case Fault::NoContent:
            body.clear();
            break;
        case Fault::NonNumeric:
            body = "abc";
            break;
        case Fault::WrongEcho:
            // Wraps as plusOne() does, from 65535 to 0.
            body = std::to_string(static_cast<std::uint16_t>(value + 1));
            break;
    }
    return prefix + body + end;
}

std::string motorSampleFrame(std::uint16_t current) {
    return std::string(MONITOR_MOTOR_PREFIX) + ": " + std::to_string(current) + kTerminator;
}

std::string motorPassEndFrame(std::uint16_t peak) {
    return std::string(MONITOR_MOTOR_DONE_PREFIX) + ":" + std::to_string(peak) + kTerminator;
}

std::string printable(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        // Where char is signed, 0xE9 would be negative and print as ffffffe9; as an unsigned char
        // it prints as the two digits e9.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace vornix::sim
