/*
 * Puts a shutdown latch and request forwarding in front of the supervisor, which holds the
 * connection and its port. Requests fetch the exchange from the supervisor on every call and run
 * on it directly, so nothing about the connection is kept here. After shutdown() the link cannot
 * be started again, whereas stop() leaves that open.
 */
#include "link/SerialManager.h"

#include <utility>

namespace vornix {

std::shared_ptr<SerialManager> SerialManager::create(
    SerialManagerOwner& owner, std::optional<std::vector<std::string>> fixedPorts, Timing timing) {
    // The constructor is public for make_shared, but only this class can make a Token, so outside
    // code has to come through here.
    return std::make_shared<SerialManager>(Token{}, owner, std::move(fixedPorts), timing);
}

SerialManager::SerialManager(Token, SerialManagerOwner& owner,
                             std::optional<std::vector<std::string>> fixedPorts, Timing timing)
    : m_supervisor(owner, std::move(fixedPorts), timing) {}

bool SerialManager::start() {
    std::lock_guard lock(m_shutdownMutex);
    // Started under the lock, so a concurrent shutdown() either sets its flag first and this
    // returns false, or comes later and stops the thread just started.
    return !m_shutDown && m_supervisor.start();
}

void SerialManager::stop() { m_supervisor.stop(); }

void SerialManager::shutdown() {
    {
        std::lock_guard lock(m_shutdownMutex);
        m_shutDown = true;
    }
    // Outside the lock: a start() arriving during the join gets false at once instead of waiting
    // for the thread to end.
    m_supervisor.stop();
    m_supervisor.join();
}

Result<FrameList> SerialManager::sendWithResponses(std::uint8_t letter, const std::uint8_t* content,
                                                   std::uint64_t contentLength,
                                                   std::int32_t numResponses, std::uint64_t timeout,
                                                   std::uint64_t connection) {
    // The shared_ptr keeps the exchange alive for the whole request, even if the supervisor lets
    // go of the port meanwhile.
    const auto exchange = exchangeFor(connection, "SerialManager sendWithResponses");
    if (!exchange) return exchangeError(ExchangeOutcome::NotSent);
    return exchange->request(letter, content, contentLength, numResponses, timeout);
}

Result<void> SerialManager::sendWithoutResponse(std::uint8_t letter, const std::uint8_t* content,
                                                std::uint64_t contentLength,
                                                std::uint64_t connection) {
    const auto exchange = exchangeFor(connection, "SerialManager sendWithoutResponse");
    if (!exchange) return exchangeError(ExchangeOutcome::NotSent);
    return exchange->send(letter, content, contentLength);
}

void SerialManager::clean() {
    if (const auto exchange = m_supervisor.heldExchange()) exchange->clean();
}

std::string SerialManager::getPort() const {
    const auto exchange = m_supervisor.heldExchange();
    return exchange ? exchange->portName() : std::string();
}

bool SerialManager::isPortBroken() const {
    const auto exchange = m_supervisor.heldExchange();
    return exchange && exchange->isPortBroken();
}

}  // namespace vornix
