/*
 * Turns a host and port into a connected TCP socket within one overall deadline. The name is
 * resolved into a list of addresses, and each in turn gets a non-blocking connect that is waited
 * on with poll. The first success hands its socket to the caller; otherwise the first address's
 * error becomes both the text and the errno value of the failure. No state outlives a call.
 */
#include "link/NetworkConnect.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "support/ErrorText.h"

namespace vornix {

namespace {

using Clock = std::chrono::steady_clock;

struct AddressListFree {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

// EAI_SYSTEM leaves the real cause in errno, so this has to run straight after getaddrinfo, before
// another call can overwrite it.
std::string lookupFailure(int code) {
    switch (code) {
        case EAI_NONAME:
#ifdef EAI_NODATA
        case EAI_NODATA:
#endif
            return "no such host";
        case EAI_AGAIN:
            return "host name lookup failed for now (try again)";
        case EAI_SYSTEM:
            return errorText(errno);
        default:
            return ::gai_strerror(code);
    }
}

std::string connectFailure(int error) {
    switch (error) {
        case ECONNREFUSED:
            return "connection refused";
        case ENETUNREACH:
            return "network unreachable";
        case EHOSTUNREACH:
            return "host unreachable";
        case ETIMEDOUT:
            return "timed out";
        default:
            return errorText(error);
    }
}

// Rounds up, so 0.3 ms left becomes 1 and poll still waits instead of giving up early. A passed
// deadline gives 0, never a negative number, which poll would take as no limit.
int millisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

void prepare(int fd) {
    const int on = 1;
    // A frame is a few bytes answered at once: it must not wait to be coalesced.
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Our own battery read finds a silent far end first; the system's probe is a second net.
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
}

// One address: 0 once connected, else the error.
int tryAddress(const addrinfo& candidate, Clock::time_point deadline, UniqueFd& socketOut) {
    UniqueFd socket(::socket(candidate.ai_family,
                             candidate.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                             candidate.ai_protocol));
    if (!socket) return errno;
    if (::connect(socket.get(), candidate.ai_addr, candidate.ai_addrlen) == -1) {
        if (errno != EINPROGRESS) return errno;
        for (;;) {
            struct pollfd waiting {
                socket.get(), POLLOUT, 0
            };
            // The time left is worked out afresh each round, so signals that interrupt the wait
            // cannot stretch the deadline.
            const int ready = ::poll(&waiting, 1, millisecondsUntil(deadline));
            if (ready == -1 && errno == EINTR) continue;
            if (ready == -1) return errno;
            if (ready == 0) return ETIMEDOUT;
            break;
        }
        // A ready socket only means the attempt has ended, well or badly; SO_ERROR holds the
        // result, 0 for connected.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) == -1) return errno;
        if (error != 0) return error;
    }
    prepare(socket.get());
    // Handed over only on success; on every earlier return the local UniqueFd still owns the
    // socket and closes it.
    socketOut = std::move(socket);
    return 0;
}

}  // namespace

Result<UniqueFd> connectToNetworkPort(const NetworkAddress& address,
                                      std::chrono::milliseconds timeout) {
    // Taken before the lookup, so time spent resolving comes off what is left for connecting.
    const auto deadline = Clock::now() + timeout;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(address.port);
    const int lookup = ::getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found);
    if (lookup != 0) return fail(lookupFailure(lookup), EHOSTUNREACH);
    const std::unique_ptr<addrinfo, AddressListFree> list(found);

    // The first address's refusal says more than a later one's time-out, and a later success
    // beats both.
    std::string failure = "no address";
    int firstError = EHOSTUNREACH;
    bool first = true;
    for (const addrinfo* candidate = list.get(); candidate != nullptr;
         candidate = candidate->ai_next) {
        // One silent address can use up the whole time: with 1000 ms and a first address that
        // never answers, the others are not tried.
        if (Clock::now() >= deadline) break;
        UniqueFd connected;
        const int error = tryAddress(*candidate, deadline, connected);
        if (error == 0) return connected;
        if (first) {
            failure = connectFailure(error);
            firstError = error;
        }
        first = false;
    }
    if (failure == "timed out") {
        failure += " after " + std::to_string(timeout.count()) + " ms";
    }
    return fail(failure, firstError);
}

}  // namespace vornix
