// Telnet's in-band commands, for the network ports that speak Telnet with the COM port option:
// the decoder that sorts a received stream into line bytes and commands, the escaping of the
// line bytes sent, and the option negotiation both ends run (each end says which options it
// takes). Pure values: no descriptors, no threads; one instance per connection.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace vornix::telnet {

inline constexpr std::uint8_t IAC = 255;
inline constexpr std::uint8_t DONT = 254;
inline constexpr std::uint8_t DO = 253;
inline constexpr std::uint8_t WONT = 252;
inline constexpr std::uint8_t WILL = 251;
inline constexpr std::uint8_t SB = 250;
inline constexpr std::uint8_t SE = 240;

inline constexpr std::uint8_t OPTION_BINARY = 0;
inline constexpr std::uint8_t OPTION_ECHO = 1;
inline constexpr std::uint8_t OPTION_SUPPRESS_GO_AHEAD = 3;
inline constexpr std::uint8_t OPTION_COM_PORT = 44;

// The COM port option's commands as the client sends them; the server answers each with the
// same command plus SERVER_REPLY and the value it now has.
inline constexpr std::uint8_t COM_SET_BAUDRATE = 1;
inline constexpr std::uint8_t COM_SET_DATASIZE = 2;
inline constexpr std::uint8_t COM_SET_PARITY = 3;
inline constexpr std::uint8_t COM_SET_STOPSIZE = 4;
inline constexpr std::uint8_t COM_SET_CONTROL = 5;
inline constexpr std::uint8_t COM_SERVER_REPLY = 100;
inline constexpr std::uint8_t COM_PARITY_NONE = 1;
inline constexpr std::uint8_t COM_STOPSIZE_ONE = 1;
inline constexpr std::uint8_t COM_CONTROL_NONE = 1;

// One command found in the stream: a negotiation (verb DO, DONT, WILL or WONT of an option),
// a subnegotiation (verb SB: `content` holds its bytes after the option, unescaped) or another
// two-byte command (verb NOP, GA, ...; option 0).
struct Command {
    std::uint8_t verb = 0;
    std::uint8_t option = 0;
    std::vector<std::uint8_t> content;

    bool operator==(const Command&) const = default;
};

class Decoder {
public:
    // Appends the line bytes among `length` bytes to `data` and the commands to `commands`. A
    // command or doubled IAC cut between two calls is finished by the next one.
    void decode(const std::uint8_t* bytes, std::size_t length, std::vector<std::uint8_t>& data,
                std::vector<Command>& commands);

private:
    enum class State { Data, Iac, Option, SubOption, Sub, SubIac };
    State m_state = State::Data;
    Command m_command;
};

// Appends the bytes as the stream carries them: each IAC doubled.
void appendEscaped(const std::uint8_t* bytes, std::size_t length, std::vector<std::uint8_t>& out);
// IAC VERB OPTION.
std::vector<std::uint8_t> negotiation(std::uint8_t verb, std::uint8_t option);
// IAC SB OPTION CONTENT IAC SE, the content escaped.
std::vector<std::uint8_t> subnegotiation(std::uint8_t option,
                                         const std::vector<std::uint8_t>& content);

// The options of one end and its answers to the other's negotiation, so that each option is
// agreed once and no two ends answer each other for ever: a request already granted or refused
// is not answered again.
class Negotiation {
public:
    // `weWill`: the options this end agrees to do itself (answered WILL to DO); `theyMay`: the
    // options it lets the other end do (answered DO to WILL). Every other option is refused.
    Negotiation(std::initializer_list<std::uint8_t> weWill,
                std::initializer_list<std::uint8_t> theyMay);

    // The request this end makes (WILL or DO an option it takes), remembered so that the
    // other end's agreement is not answered again.
    std::vector<std::uint8_t> request(std::uint8_t verb, std::uint8_t option);
    // The bytes answering one negotiation of the other end; none when nothing needs saying.
    std::vector<std::uint8_t> answer(const Command& command);

    bool weDo(std::uint8_t option) const { return m_local[option].enabled; }
    bool theyDo(std::uint8_t option) const { return m_remote[option].enabled; }
    // Whether the other end has answered this end's request for `option` (either way).
    bool answered(std::uint8_t verb, std::uint8_t option) const;

private:
    struct Side {
        bool accepted = false;  // this end takes it
        bool enabled = false;
        bool asked = false;  // requested, no answer yet
        bool settled = false;
    };
    std::vector<std::uint8_t> change(Side& side, bool wanted, std::uint8_t yes, std::uint8_t no,
                                     std::uint8_t option);

    std::array<Side, 256> m_local{};
    std::array<Side, 256> m_remote{};
};

}  // namespace vornix::telnet
