#include "sim/NetworkListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

#include "support/ErrorText.h"
#include "support/Result.h"
#include "support/Telnet.h"
#include "support/UniqueFd.h"
#include "support/WakeEvent.h"

namespace vornix::sim {

namespace {

namespace tn = telnet;

// Binds and listens on the address (the port as given, 0 for any free one).
Result<UniqueFd> listenOn(const NetworkAddress& address, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int code = ::getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found);
        code != 0) {
        return fail("listen on " + address.host + ": " + ::gai_strerror(code), EINVAL);
    }
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
    UniqueFd socket(::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket) return failWithErrno("socket");
    const int on = 1;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(socket.get(), found->ai_addr, found->ai_addrlen) == -1)
        return failWithErrno("listen on " + address.host + ":" + service);
    if (::listen(socket.get(), 4) == -1) return failWithErrno("listen");
    return socket;
}

std::uint16_t boundPort(int fd) {
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == -1) return 0;
    if (bound.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
}

// Opens the terminal as a tool does (raw, 115200); an empty holder when it cannot be had.
UniqueFd openTerminal(const std::string& path) {
    if (path.empty()) return {};
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return {};
    struct termios options {};
    if (::tcgetattr(fd.get(), &options) == 0) {
        ::cfmakeraw(&options);
        ::cfsetspeed(&options, B115200);
        ::tcsetattr(fd.get(), TCSANOW, &options);
    }
    return fd;
}

// Writes every byte to a non-blocking descriptor, waiting up to a second each time the other
// side is full (support's writeAll would give up at the first EAGAIN); false when it fails.
bool sendWhole(int fd, const std::uint8_t* data, std::size_t length, bool socket) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t written = socket ? ::send(fd, data + done, length - done, MSG_NOSIGNAL)
                                       : ::write(fd, data + done, length - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd waiting {
                fd, POLLOUT, 0
            };
            if (::poll(&waiting, 1, 1000) <= 0) return false;
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace

struct NetworkListener::Impl {
    Options options;
    std::uint16_t port = 0;
    WakeEvent wake;

    mutable std::mutex mutex;  // guards the requests, the line request and the connection flag
    std::optional<bool> dropRequested;  // reset or not
    std::optional<bool> servingRequested;
    LineRequest line;
    bool connected = false;

    // The relay thread's own.
    UniqueFd listening;
    UniqueFd client;
    UniqueFd terminal;
    tn::Decoder decoder;
    std::optional<tn::Negotiation> negotiation;
    // Last: stopped and joined first, while everything it uses still lives.
    std::jthread thread;

    bool telnet() const { return options.address.protocol == NetworkProtocol::Telnet; }

    void closeConnection(bool reset) {
        if (client && reset) {
            // An abortive close: the far end reads a reset, not an orderly end.
            const struct linger abort { 1, 0 };
            ::setsockopt(client.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        client.reset();
        terminal.reset();
        std::lock_guard lock(mutex);
        connected = false;
    }

    void accept() {
        UniqueFd incoming(
            ::accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!incoming || client) return;  // one connection at a time: another is closed at once
        UniqueFd opened = openTerminal(options.terminal ? options.terminal() : std::string());
        if (!opened) return;  // the device is unplugged: nothing to reach
        client = std::move(incoming);
        terminal = std::move(opened);
        decoder = tn::Decoder{};
        // The server's end: binary and no go-ahead both ways, and the client's COM port option.
        negotiation.emplace(
            std::initializer_list<std::uint8_t>{tn::OPTION_BINARY, tn::OPTION_SUPPRESS_GO_AHEAD},
            std::initializer_list<std::uint8_t>{tn::OPTION_BINARY, tn::OPTION_SUPPRESS_GO_AHEAD,
                                                tn::OPTION_COM_PORT});
        std::lock_guard lock(mutex);
        connected = true;
        line = LineRequest{};
    }

    // The reply to one COM port command: the same command plus 100, with the value taken.
    std::vector<std::uint8_t> comPortReply(const tn::Command& command) {
        if (command.content.empty()) return {};
        const std::uint8_t code = command.content.front();
        std::vector<std::uint8_t> value(command.content.begin() + 1, command.content.end());
        {
            std::lock_guard lock(mutex);
            if (code == tn::COM_SET_BAUDRATE && value.size() == 4) {
                line.speed = (std::uint32_t{value[0]} << 24) | (std::uint32_t{value[1]} << 16) |
                             (std::uint32_t{value[2]} << 8) | value[3];
            } else if (!value.empty()) {
                if (code == tn::COM_SET_DATASIZE) line.dataSize = value[0];
                if (code == tn::COM_SET_PARITY) line.parity = value[0];
                if (code == tn::COM_SET_STOPSIZE) line.stopSize = value[0];
                if (code == tn::COM_SET_CONTROL) line.control = value[0];
            }
        }
        std::vector<std::uint8_t> content = command.content;
        content.front() = static_cast<std::uint8_t>(code + tn::COM_SERVER_REPLY);
        return tn::subnegotiation(tn::OPTION_COM_PORT, content);
    }

    void fromClient() {
        std::uint8_t chunk[4096];
        const ssize_t count = ::recv(client.get(), chunk, sizeof chunk, 0);
        if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (count <= 0) {
            closeConnection(false);
            return;
        }
        if (!telnet()) {
            sendWhole(terminal.get(), chunk, static_cast<std::size_t>(count), false);
            return;
        }
        std::vector<std::uint8_t> data;
        std::vector<tn::Command> commands;
        decoder.decode(chunk, static_cast<std::size_t>(count), data, commands);
        std::vector<std::uint8_t> answers;
        for (const auto& command : commands) {
            const auto answer = command.verb == tn::SB && command.option == tn::OPTION_COM_PORT
                                    ? comPortReply(command)
                                    : negotiation->answer(command);
            answers.insert(answers.end(), answer.begin(), answer.end());
        }
        if (!answers.empty()) sendWhole(client.get(), answers.data(), answers.size(), true);
        if (!data.empty()) sendWhole(terminal.get(), data.data(), data.size(), false);
    }

    void fromTerminal() {
        std::uint8_t chunk[4096];
        const ssize_t count = ::read(terminal.get(), chunk, sizeof chunk);
        if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (count <= 0) {
            closeConnection(false);  // the device went away: so does the connection
            return;
        }
        if (!telnet()) {
            sendWhole(client.get(), chunk, static_cast<std::size_t>(count), true);
            return;
        }
        std::vector<std::uint8_t> escaped;
        tn::appendEscaped(chunk, static_cast<std::size_t>(count), escaped);
        sendWhole(client.get(), escaped.data(), escaped.size(), true);
    }

    // The requests of other threads; false once the relay is to end.
    bool takeRequests(const std::stop_token& stop) {
        wake.clear();
        if (stop.stop_requested()) return false;
        std::optional<bool> drop;
        std::optional<bool> serving;
        {
            std::lock_guard lock(mutex);
            drop = std::exchange(dropRequested, std::nullopt);
            serving = std::exchange(servingRequested, std::nullopt);
        }
        if (drop) closeConnection(*drop);
        if (serving && !*serving) {
            closeConnection(false);
            listening.reset();
        } else if (serving && !listening) {
            // A port taken meanwhile: the server stays away.
            if (auto opened = listenOn(options.address, port))
                listening = std::move(opened).value();
        }
        return true;
    }

    void run(const std::stop_token& stop) {
        // The stop wakes the poll; the wake-up is cleared before the stop is looked at, so none is
        // lost.
        const std::stop_callback wakeOnStop(stop, [this] { wake.signal(); });
        for (;;) {
            struct pollfd waiting[4] = {{wake.fd(), POLLIN, 0},
                                        {listening.get(), POLLIN, 0},
                                        {client.get(), POLLIN, 0},
                                        {terminal.get(), POLLIN, 0}};
            if (::poll(waiting, 4, -1) == -1) {
                if (errno == EINTR) continue;
                return;
            }
            if (waiting[0].revents != 0) {
                if (!takeRequests(stop)) return;
                continue;
            }
            if (waiting[2].revents != 0 && client) fromClient();
            if (waiting[3].revents != 0 && terminal) fromTerminal();
            if (waiting[1].revents != 0 && listening) accept();
        }
    }
};

NetworkListener::NetworkListener(Options options) : m_impl(std::make_unique<Impl>()) {
    m_impl->options = std::move(options);
    auto opened = listenOn(m_impl->options.address, m_impl->options.address.port);
    // A constructor has no other way to say it could not listen.
    if (!opened)
        throw std::system_error(opened.error().code, std::generic_category(), opened.message());
    m_impl->listening = std::move(opened).value();
    m_impl->port = boundPort(m_impl->listening.get());
    m_impl->thread =
        std::jthread([impl = m_impl.get()](const std::stop_token& stop) { impl->run(stop); });
}

// The relay thread is stopped and joined by its own destructor.
NetworkListener::~NetworkListener() = default;

std::uint16_t NetworkListener::port() const { return m_impl->port; }

std::string NetworkListener::address() const {
    NetworkAddress bound = m_impl->options.address;
    bound.port = m_impl->port;
    return bound.text();
}

bool NetworkListener::hasConnection() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->connected;
}

void NetworkListener::dropConnection(bool reset) {
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->dropRequested = reset;
    }
    m_impl->wake.signal();
}

void NetworkListener::setServing(bool serving) {
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->servingRequested = serving;
    }
    m_impl->wake.signal();
}

LineRequest NetworkListener::lineRequest() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->line;
}

}  // namespace vornix::sim
