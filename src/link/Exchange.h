// One open port's exchange: sends one request at a time and collects its replies, and sorts
// every frame that port sends into monitor frames (a motor test's readings, handed to the
// monitor handler), awaited replies (to the request under way) and surplus (logged). Its lock
// is this port's own: exchanges on other ports never wait for it. Made for each port the scan
// opens and owns that port's channel; held by std::shared_ptr by the scan, the connection's
// supervisor and the callers of a request, which may run on any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "support/EventCenter.h"
#include "support/FrameBuffer.h"
#include "support/Result.h"

namespace vornix {

class SerialCommunication;

// How an exchange ended, for a caller that must tell a request never written from one that got
// no answer, and an answer that failed the reply check from none at all.
enum class ExchangeOutcome {
    NotSent,    // no identified device, the connection had ended, or the write failed
    NoAnswer,   // written, but too few awaited replies came in time (or the exchange was stopped)
    Malformed,  // the replies came, and one of them failed the reply check
    Answered,
};

// A failed exchange's error carries its outcome in `code` (not an errno value); this reads it
// back. The message says the same in words, as the log line of the failure does.
inline ExchangeOutcome exchangeOutcome(const Error& error) {
    return static_cast<ExchangeOutcome>(error.code);
}
// The error of an exchange that ended as `outcome` (NotSent, NoAnswer or Malformed).
Error exchangeError(ExchangeOutcome outcome);

class Exchange {
public:
    // A monitor frame ("IMEAS…", "MX…"); `passEnd` for "MX…". On the thread that read it.
    using MonitorHandler = std::function<void(const FrameBuffer& frame, bool passEnd)>;
    // The port hung up or failed; on the thread that found it.
    using HangUpHandler = std::function<void()>;

    // Takes over `channel` (started or not); registers the sorting of its frames.
    explicit Exchange(std::shared_ptr<SerialCommunication> channel);
    ~Exchange();
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    SerialCommunication& channel() const { return *m_channel; }
    std::string portName() const;
    // True once the port has hung up or failed.
    bool isPortBroken() const;

    // True on a thread inside a monitor or hang-up handler of any exchange (a port's reader):
    // what that thread lets go of must not wait for the port's reader to end.
    static bool inHandler();

    // Set once the port holds the identified device. Each waits for a call of the handler it
    // replaces that is under way, so that nothing calls a handler after it was replaced.
    void setMonitorHandler(MonitorHandler handler);
    void setHangUpHandler(HangUpHandler handler);

    // Sends one request and collects its replies. Fails (see exchangeOutcome) NotSent when the
    // write failed, NoAnswer when fewer than numResponses awaited replies arrived within
    // numResponses x timeoutMs, Malformed when one of them fails the reply check. A frame whose
    // letter the request does not await is surplus, never a reply.
    Result<FrameList> request(std::uint8_t letter, const std::uint8_t* content,
                              std::uint64_t contentLength, std::int32_t numResponses,
                              std::uint64_t timeoutMs);
    // As above without awaiting a reply; fails NotSent when the write failed.
    Result<void> send(std::uint8_t letter, const std::uint8_t* content,
                      std::uint64_t contentLength);
    // Empties the response list, without the exchange lock.
    void clean();
    // What a request sets up before it sends, under the exchange lock: the list emptied and
    // `numResponses` replies of `request`'s letters awaited. Also for tests of the sorting.
    void awaitReplies(std::uint8_t request, std::int32_t numResponses);

    // Ends the wait of a request under way at once, and every later one as soon as it has
    // written (the port is being let go: no reply can matter any more).
    void cancel();
    // Cancels, then closes the port: its read thread has ended when this returns, and the
    // handlers are cleared. Requests after it fail at the write.
    void close();

private:
    void awaitRepliesLocked(std::uint8_t request, std::int32_t numResponses);
    void onIncomingFrame(const FrameBuffer& frame);
    void onOutgoingFrame(const FrameBuffer& frame);
    void onHangUp();

    const std::shared_ptr<SerialCommunication> m_channel;
    std::mutex m_lock;  // one request at a time on this port

    std::mutex m_responseMutex;  // guards m_responses and m_awaitedLetters
    FrameList m_responses;
    std::optional<std::string_view> m_awaitedLetters;   // of the last request's letter
    std::atomic<std::int32_t> m_numRequestedFrames{0};  // written only under m_lock

    std::stop_source m_cancel;  // ends the wait of a request under way, and every later one

    // Held while a handler runs and while one is replaced, so a replaced one is never called.
    std::mutex m_handlerMutex;
    MonitorHandler m_onMonitor;
    HangUpHandler m_onHangUp;

    // Last, so the registrations (which use this object) go first.
    std::vector<ObserverToken> m_observations;
};

}  // namespace vornix
