// Inside the serial driver: what it keeps for each port it opened, shared by its port side
// (serial.cpp: open, close, write) and its read side (serial_read.cpp: waits, turns, reads).
// Not for use outside the driver.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/serial.h"
#include "link/serial_transport.h"

namespace vornix {

class SessionRecorder;

// What the driver keeps for each port it opened, found by descriptor. A port's reads, stop and
// close touch its own state only, so closing one port never deafens or blocks another.
struct PortState {
    std::string path;  // as opened, for a session recording begun while it is open
    // How the bytes travel; for a terminal it keeps the line settings found at open, which
    // the close restores.
    std::unique_ptr<serial_internal::PortTransport> transport;
    int wake = -1;  // eventfd in every wait's poll set: readable once stopped
    // epoll set of the port alone, waited in by wait_for_bytes: an exclusive turn stops it
    // watching the port's bytes without waking that wait.
    int events = -1;
    std::atomic<bool> running{true};
    std::atomic<bool> broken{false};  // hung up or failed: waits no longer watch the port
    int readers = 0;                  // waits and reads inside the driver; guarded by gPortsMutex
    bool closeDeferred = false;       // the last read leaving closes; guarded by gPortsMutex
    std::mutex readMutex;             // a ReadTurn's; guards pending
    std::mutex turnMutex;             // guards exclusive
    std::condition_variable turnEnded;
    bool exclusive = false;  // an exclusive turn has the port out of the watch
    // Taken from the port and not yet handed out: a line stays here until it is whole.
    std::vector<std::uint8_t> pending;
};

namespace serial_internal {

// Makes the port the driver's: its wake-up and its epoll set, then its entry under `fd`. The
// descriptor, or -1 (reported, `fd` closed after the transport's release) when that fails.
std::int32_t registerPort(std::int32_t fd, std::shared_ptr<PortState> port, const char* path);

// Opens a port reached over the network (`path` is its address); -1 when that fails, the
// reason reported and kept for last_open_failure().
std::int32_t openNetworkPort(const char* path);

// The driver's diagnostics, to the sink set with set_diagnostic_sink.
void reportDiagnostic(DiagnosticStream stream, const std::string& text);
// A failed open, for a recorded session (`error` an errno value).
void noteFailedOpen(const char* path, int error);
// Sets what last_open_failure() gives on this thread.
void setOpenFailure(std::string reason);

// The state of a port the driver opened and has not closed; empty otherwise.
std::shared_ptr<PortState> findPort(std::int32_t fd);

// The session recorder, while one is set (set_session_recorder).
std::shared_ptr<SessionRecorder> sessionRecorder();
// The port hung up or failed: waits stop watching it, and a recorded session notes it once.
void markBroken(std::int32_t fd, PortState& port);

// A wait or read inside the driver on one port: counted, so that a close waits for it (or
// leaves the close to it); empty when the driver did not open the descriptor, or when it is no
// longer the port `expected` (closed, and the number perhaps reused).
class ReadingScope {
public:
    explicit ReadingScope(std::int32_t fd, const PortState* expected = nullptr);
    ~ReadingScope();
    ReadingScope(const ReadingScope&) = delete;
    ReadingScope& operator=(const ReadingScope&) = delete;

    PortState* port() const { return m_port.get(); }

private:
    std::int32_t m_fd;
    std::shared_ptr<PortState> m_port;
};

}  // namespace serial_internal
}  // namespace vornix
