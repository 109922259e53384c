// Telnet's in-band commands: what the decoder hands out as line bytes and as commands, however
// the stream is cut, and the negotiation that answers each option once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Telnet.h"

namespace vornix::telnet {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Decoded {
    Bytes data;
    std::vector<Command> commands;
};

// Decodes the stream cut into pieces of `piece` bytes.
Decoded decodeInPieces(const Bytes& stream, std::size_t piece) {
    // One decoder serves the whole stream, because a command cut between two pieces can only be
    // completed from what it remembers of the earlier call.
    Decoder decoder;
    Decoded out;
    for (std::size_t i = 0; i < stream.size(); i += piece) {
        // The last piece may be shorter: 5 bytes in pieces of 2 are fed as 2, 2 and 1.
        const std::size_t n = std::min(piece, stream.size() - i);
        decoder.decode(stream.data() + i, n, out.data, out.commands);
    }
    return out;
}

struct DecodeCase {
    const char* name;
    Bytes stream;
    Bytes data;
    std::vector<Command> commands;
};

class TelnetDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(TelnetDecode, SortsLineBytesFromCommandsHoweverTheStreamIsCut) {
    const DecodeCase& c = GetParam();
    // Pieces of 1 part each IAC from the byte after it; the largest size hands over the stream in
    // one call. Both must give the same result.
    for (std::size_t piece = 1; piece <= c.stream.size(); ++piece) {
        const Decoded out = decodeInPieces(c.stream, piece);
        EXPECT_EQ(out.data, c.data) << "pieces of " << piece;
        EXPECT_EQ(out.commands, c.commands) << "pieces of " << piece;
    }
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Streams, TelnetDecode,
    ::testing::Values(
        DecodeCase{"PlainLine", {'v', ',', '1', '\n', '\r'}, {'v', ',', '1', '\n', '\r'}, {}},
        DecodeCase{"DoubledIacIsOneByte", {'a', IAC, IAC, 'b'}, {'a', IAC, 'b'}, {}},
        DecodeCase{"NegotiationInsideALine",
                   {'v', IAC, DO, OPTION_BINARY, ',', IAC, WILL, OPTION_COM_PORT, '1'},
                   {'v', ',', '1'},
                   {{DO, OPTION_BINARY, {}}, {WILL, OPTION_COM_PORT, {}}}},
        DecodeCase{"SubnegotiationWithAnEscapedIac",
                   {'x', IAC, SB, OPTION_COM_PORT, 101, IAC, IAC, 2, IAC, SE, 'y'},
                   {'x', 'y'},
                   {{SB, OPTION_COM_PORT, {101, IAC, 2}}}},
        DecodeCase{"TwoByteCommand", {IAC, 241, 'z'}, {'z'}, {{241, 0, {}}}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(TelnetEscape, DoublesEachIacAndOnlyThose) {
    const Bytes line{'S', IAC, '1', IAC, IAC, '\n'};
    Bytes out;
    appendEscaped(line.data(), line.size(), out);
    EXPECT_EQ(out, (Bytes{'S', IAC, IAC, '1', IAC, IAC, IAC, IAC, '\n'}));
    // And back again, whole.
    EXPECT_EQ(decodeInPieces(out, 1).data, line);
    // The IAC in the payload is doubled, but the closing IAC SE is not. Undoubled, it would pair
    // with the closing IAC as one data byte and the subnegotiation would not end.
    EXPECT_EQ(subnegotiation(OPTION_COM_PORT, {1, IAC}),
              (Bytes{IAC, SB, OPTION_COM_PORT, 1, IAC, IAC, IAC, SE}));
}

TEST(TelnetNegotiation, AnswersEachOptionOnceAndRefusesTheOthers) {
    // The first list holds options this end agrees to perform (DO is answered WILL), the second
    // those it lets the other end perform (WILL is answered DO).
    Negotiation ends({OPTION_BINARY}, {OPTION_SUPPRESS_GO_AHEAD});
    // Taken: agreed once; the same request again is not answered (no endless echo).
    EXPECT_EQ(ends.answer({DO, OPTION_BINARY, {}}), negotiation(WILL, OPTION_BINARY));
    EXPECT_TRUE(ends.answer({DO, OPTION_BINARY, {}}).empty());
    EXPECT_TRUE(ends.weDo(OPTION_BINARY));
    EXPECT_EQ(ends.answer({WILL, OPTION_SUPPRESS_GO_AHEAD, {}}),
              negotiation(DO, OPTION_SUPPRESS_GO_AHEAD));
    // Not taken: refused; a refusal of something never on is not answered.
    EXPECT_EQ(ends.answer({WILL, OPTION_ECHO, {}}), negotiation(DONT, OPTION_ECHO));
    // ECHO is in neither list, so it is refused in both directions: DONT against WILL, WONT
    // against DO.
    EXPECT_EQ(ends.answer({DO, OPTION_ECHO, {}}), negotiation(WONT, OPTION_ECHO));
    EXPECT_TRUE(ends.answer({WONT, OPTION_ECHO, {}}).empty());
    // Switched off by the other end: acknowledged once.
    EXPECT_EQ(ends.answer({DONT, OPTION_BINARY, {}}), negotiation(WONT, OPTION_BINARY));
    EXPECT_FALSE(ends.weDo(OPTION_BINARY));
}

TEST(TelnetNegotiation, TheAnswerToOurOwnRequestIsNotAnsweredBack) {
    Negotiation ends({OPTION_COM_PORT}, {});
    EXPECT_EQ(ends.request(WILL, OPTION_COM_PORT), negotiation(WILL, OPTION_COM_PORT));
    // Sending the request does not count as an answer; that takes a DO or DONT from the other end.
    EXPECT_FALSE(ends.answered(WILL, OPTION_COM_PORT));
    // This DO replies to our WILL. Answering it with another WILL could start an endless exchange.
    EXPECT_TRUE(ends.answer({DO, OPTION_COM_PORT, {}}).empty());
    EXPECT_TRUE(ends.answered(WILL, OPTION_COM_PORT));
    EXPECT_TRUE(ends.weDo(OPTION_COM_PORT));

    Negotiation refused({OPTION_COM_PORT}, {});
    refused.request(WILL, OPTION_COM_PORT);
    // A refusal settles the request too: answered turns true while weDo stays false, so a caller
    // needs both to tell refused from still waiting.
    EXPECT_TRUE(refused.answer({DONT, OPTION_COM_PORT, {}}).empty());
    EXPECT_TRUE(refused.answered(WILL, OPTION_COM_PORT));
    EXPECT_FALSE(refused.weDo(OPTION_COM_PORT));
}

}  // namespace
}  // namespace vornix::telnet
