#include "support/Telnet.h"

namespace vornix::telnet {

void Decoder::decode(const std::uint8_t* bytes, std::size_t length, std::vector<std::uint8_t>& data,
                     std::vector<Command>& commands) {
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t byte = bytes[i];
        switch (m_state) {
            case State::Data:
                if (byte == IAC) {
                    m_state = State::Iac;
                } else {
                    data.push_back(byte);
                }
                break;
            case State::Iac:
                if (byte == IAC) {
                    data.push_back(IAC);  // a doubled IAC is one line byte
                    m_state = State::Data;
                } else if (byte == DO || byte == DONT || byte == WILL || byte == WONT) {
                    m_command = Command{byte, 0, {}};
                    m_state = State::Option;
                } else if (byte == SB) {
                    m_command = Command{SB, 0, {}};
                    m_state = State::SubOption;
                } else {
                    commands.push_back(Command{byte, 0, {}});
                    m_state = State::Data;
                }
                break;
            case State::Option:
                m_command.option = byte;
                commands.push_back(std::move(m_command));
                m_state = State::Data;
                break;
            case State::SubOption:
                m_command.option = byte;
                m_state = State::Sub;
                break;
            case State::Sub:
                if (byte == IAC) {
                    m_state = State::SubIac;
                } else {
                    m_command.content.push_back(byte);
                }
                break;
            case State::SubIac:
                if (byte == SE) {
                    commands.push_back(std::move(m_command));
                    m_state = State::Data;
                } else {
                    // IAC IAC inside is one content byte; anything else is taken as is.
                    m_command.content.push_back(byte);
                    m_state = State::Sub;
                }
                break;
        }
    }
}

void appendEscaped(const std::uint8_t* bytes, std::size_t length, std::vector<std::uint8_t>& out) {
    out.reserve(out.size() + length);
    for (std::size_t i = 0; i < length; ++i) {
        out.push_back(bytes[i]);
        if (bytes[i] == IAC) out.push_back(IAC);
    }
}

std::vector<std::uint8_t> negotiation(std::uint8_t verb, std::uint8_t option) {
    return {IAC, verb, option};
}

std::vector<std::uint8_t> subnegotiation(std::uint8_t option,
                                         const std::vector<std::uint8_t>& content) {
    std::vector<std::uint8_t> bytes{IAC, SB, option};
    appendEscaped(content.data(), content.size(), bytes);
    bytes.push_back(IAC);
    bytes.push_back(SE);
    return bytes;
}

Negotiation::Negotiation(std::initializer_list<std::uint8_t> weWill,
                         std::initializer_list<std::uint8_t> theyMay) {
    for (const std::uint8_t option : weWill) m_local[option].accepted = true;
    for (const std::uint8_t option : theyMay) m_remote[option].accepted = true;
}

std::vector<std::uint8_t> Negotiation::request(std::uint8_t verb, std::uint8_t option) {
    Side& side = verb == WILL ? m_local[option] : m_remote[option];
    side.asked = true;
    return negotiation(verb, option);
}

std::vector<std::uint8_t> Negotiation::answer(const Command& command) {
    switch (command.verb) {
        case DO:
            return change(m_local[command.option], true, WILL, WONT, command.option);
        case DONT:
            return change(m_local[command.option], false, WILL, WONT, command.option);
        case WILL:
            return change(m_remote[command.option], true, DO, DONT, command.option);
        case WONT:
            return change(m_remote[command.option], false, DO, DONT, command.option);
        default:
            return {};
    }
}

bool Negotiation::answered(std::uint8_t verb, std::uint8_t option) const {
    return (verb == WILL ? m_local[option] : m_remote[option]).settled;
}

std::vector<std::uint8_t> Negotiation::change(Side& side, bool wanted, std::uint8_t yes,
                                              std::uint8_t no, std::uint8_t option) {
    side.settled = true;
    if (side.asked) {
        // The answer to our own request: taken as it is, never answered back.
        side.asked = false;
        side.enabled = wanted && side.accepted;
        return {};
    }
    if (!wanted) {
        if (!side.enabled) return {};
        side.enabled = false;
        return negotiation(no, option);
    }
    if (!side.accepted) return negotiation(no, option);
    if (side.enabled) return {};
    side.enabled = true;
    return negotiation(yes, option);
}

}  // namespace vornix::telnet
