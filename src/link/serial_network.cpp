// The network transports of the serial driver: raw TCP and Telnet with the COM port option,
// over a socket that the port's waits and reads treat as they treat a terminal. The open
// resolves, connects within the reply time-out, and over Telnet sets the far end's line as
// the terminal's open sets ours.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "link/Globals.h"
#include "link/NetworkAddress.h"
#include "link/NetworkConnect.h"
#include "link/serial_transport.h"
#include "support/ErrorText.h"
#include "support/Telnet.h"

namespace vornix::serial_internal {

namespace {

using Clock = std::chrono::steady_clock;
namespace tn = telnet;

constexpr std::uint32_t LINE_SPEED = 115200;

ssize_t receive(int fd, std::uint8_t* chunk, std::size_t size) {
    ssize_t count = -1;
    do {
        count = ::recv(fd, chunk, size, 0);
    } while (count < 0 && errno == EINTR);
    return count;
}

class RawTcpTransport : public PortTransport {
public:
    Kind kind() const override { return Kind::RawTcp; }

    ssize_t readInto(int fd, std::vector<std::uint8_t>& bytes) override {
        std::uint8_t chunk[4096];
        const ssize_t count = receive(fd, chunk, sizeof chunk);
        if (count > 0) bytes.insert(bytes.end(), chunk, chunk + count);
        return count;
    }

    Result<void> write(int fd, std::span<const std::uint8_t> bytes, std::size_t& done) override {
        return sendWhole(fd, bytes, done);
    }

    void release(int) override {}
};

// The client's end: it takes binary transmission both ways, suppresses go-ahead, and does the
// COM port option; it lets the server do nothing else (no echo: the device's replies are
// read as the device sent them).
class ComPortTelnetTransport : public TelnetTransport {
public:
    explicit ComPortTelnetTransport(std::string portName) : m_portName(std::move(portName)) {}

    Kind kind() const override { return Kind::Telnet; }

    ssize_t readInto(int fd, std::vector<std::uint8_t>& bytes) override {
        std::uint8_t chunk[4096];
        const ssize_t count = receive(fd, chunk, sizeof chunk);
        if (count <= 0) return count;
        std::vector<tn::Command> commands;
        m_decoder.decode(chunk, static_cast<std::size_t>(count), bytes, commands);
        std::vector<std::uint8_t> answers;
        for (const auto& command : commands) {
            // The server's answers to the line settings (and its line and modem state
            // notices) say nothing the tool acts on.
            if (command.verb == tn::SB) continue;
            const auto answer = m_negotiation.answer(command);
            answers.insert(answers.end(), answer.begin(), answer.end());
        }
        appendLineSettings(answers);
        if (!answers.empty()) {
            const int readError = errno;
            std::lock_guard lock(m_writeMutex);
            std::size_t sent = 0;
            // A lost answer shows as the connection's end at the next read.
            [[maybe_unused]] const Result<void> answered = sendWhole(fd, answers, sent);
            errno = readError;
        }
        return count;
    }

    Result<void> write(int fd, std::span<const std::uint8_t> bytes, std::size_t& done) override {
        std::vector<std::uint8_t> escaped;
        tn::appendEscaped(bytes.data(), bytes.size(), escaped);
        std::lock_guard lock(m_writeMutex);
        std::size_t sent = 0;
        // Whole or nothing as far as the line bytes are told: a part of an escaped frame has
        // no one count of them.
        Result<void> whole = sendWhole(fd, escaped, sent);
        done = whole ? bytes.size() : 0;
        return whole;
    }

    void release(int) override {}

    bool negotiate(int fd, Clock::time_point deadline, std::vector<std::uint8_t>& early) override {
        std::vector<std::uint8_t> opening;
        for (const auto& request : {m_negotiation.request(tn::WILL, tn::OPTION_COM_PORT),
                                    m_negotiation.request(tn::WILL, tn::OPTION_BINARY),
                                    m_negotiation.request(tn::DO, tn::OPTION_BINARY),
                                    m_negotiation.request(tn::WILL, tn::OPTION_SUPPRESS_GO_AHEAD),
                                    m_negotiation.request(tn::DO, tn::OPTION_SUPPRESS_GO_AHEAD)}) {
            opening.insert(opening.end(), request.begin(), request.end());
        }
        {
            std::lock_guard lock(m_writeMutex);
            std::size_t sent = 0;
            if (const Result<void> sentAll = sendWhole(fd, opening, sent); !sentAll) {
                errno = sentAll.error().code;
                return false;
            }
        }
        while (!m_negotiation.answered(tn::WILL, tn::OPTION_COM_PORT)) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) break;
            struct pollfd waiting {
                fd, POLLIN, 0
            };
            const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
            if (ready == -1 && errno == EINTR) continue;
            if (ready <= 0) break;
            const ssize_t count = readInto(fd, early);
            if (count == 0) errno = ECONNRESET;
            if (count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return false;
        }
        if (!m_negotiation.weDo(tn::OPTION_COM_PORT)) {
            reportDiagnostic(DiagnosticStream::Err,
                             "The server of " + m_portName +
                                 " did not take the COM port option: its line keeps the "
                                 "settings it has.\n");
        }
        return true;
    }

private:
    // Once the server has taken the COM port option: 115200 8N1, no flow control, once.
    void appendLineSettings(std::vector<std::uint8_t>& out) {
        if (m_settingsSent || !m_negotiation.weDo(tn::OPTION_COM_PORT)) return;
        m_settingsSent = true;
        const std::uint32_t speed = LINE_SPEED;
        const std::vector<std::vector<std::uint8_t>> settings{
            {tn::COM_SET_BAUDRATE, static_cast<std::uint8_t>(speed >> 24),
             static_cast<std::uint8_t>(speed >> 16), static_cast<std::uint8_t>(speed >> 8),
             static_cast<std::uint8_t>(speed)},
            {tn::COM_SET_DATASIZE, 8},
            {tn::COM_SET_PARITY, tn::COM_PARITY_NONE},
            {tn::COM_SET_STOPSIZE, tn::COM_STOPSIZE_ONE},
            {tn::COM_SET_CONTROL, tn::COM_CONTROL_NONE}};
        for (const auto& setting : settings) {
            const auto bytes = tn::subnegotiation(tn::OPTION_COM_PORT, setting);
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
    }

    const std::string m_portName;
    tn::Decoder m_decoder;  // read side only (under the port's read lock)
    tn::Negotiation m_negotiation{
        {tn::OPTION_COM_PORT, tn::OPTION_BINARY, tn::OPTION_SUPPRESS_GO_AHEAD},
        {tn::OPTION_BINARY, tn::OPTION_SUPPRESS_GO_AHEAD}};
    bool m_settingsSent = false;
    std::mutex m_writeMutex;  // one write at a time: a frame and an answer never interleave
};

Error failOpen(const char* path, std::string reason, int error) {
    reportDiagnostic(DiagnosticStream::Err,
                     std::string("Error opening network port ") + path + " - " + reason + ".\n");
    return fail(std::move(reason), error);
}

}  // namespace

Result<void> sendWhole(int fd, std::span<const std::uint8_t> bytes, std::size_t& done) {
    done = 0;
    while (done < bytes.size()) {
        const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) {
            const int error = sent < 0 ? errno : EIO;
            return fail(errorText(error), error);
        }
        done += static_cast<std::size_t>(sent);
    }
    return ok();
}

std::unique_ptr<PortTransport> makeRawTcpTransport() { return std::make_unique<RawTcpTransport>(); }

std::unique_ptr<TelnetTransport> makeTelnetTransport(std::string portName) {
    return std::make_unique<ComPortTelnetTransport>(std::move(portName));
}

Result<OpenedLine> openNetworkPort(const char* path, std::chrono::milliseconds timeout) {
    std::string problem;
    const auto address = parseNetworkAddress(path, problem);
    if (!address) return failOpen(path, problem, EINVAL);
    // The whole open, the Telnet answers included, within about one reply's time.
    const auto deadline = Clock::now() + timeout;
    Result<UniqueFd> connection = connectToNetworkPort(*address, timeout);
    if (!connection) return failOpen(path, connection.message(), connection.error().code);

    OpenedLine line;
    line.fd = std::move(connection.value());
    if (address->protocol == NetworkProtocol::Telnet) {
        auto telnet = makeTelnetTransport(path);
        if (!telnet->negotiate(line.fd.get(), deadline, line.early)) {
            const int error = errno;
            return failOpen(path, "the connection failed at the start: " + errorText(error), error);
        }
        line.transport = std::move(telnet);
    } else {
        line.transport = makeRawTcpTransport();
    }
    return line;
}

}  // namespace vornix::serial_internal
