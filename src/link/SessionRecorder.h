// Records one session to a file: every byte the tool sends to and receives from a device, with
// its time since the recording began, and the port's openings, closings, hang-ups and reply
// time-outs (the format: docs/support.md). The serial driver tells it what happens on each port
// it holds, by descriptor; the window and the command-line tool only start and finish it.
// The calling threads only queue what happened, with its time taken at once; a thread of the
// recorder formats and writes, so a slow or full disk never holds up the line. Held by
// std::shared_ptr (the driver keeps a reference while it reports to it); any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "link/SessionFormat.h"

namespace vornix {

class SessionRecorder {
public:
    struct Description {
        std::string program;                   // "vornix-conf", "VornixConfTool"
        std::vector<std::string> commandLine;  // as the program was started
        std::optional<std::string> port;       // the port asked for, when one was
    };
    // Called once, on the recorder's thread, when the file can no longer be written.
    using FailureReport = std::function<void(const std::string& why)>;

    // Creates (or empties) the file, close-on-exec and readable by its owner only, and writes its
    // first line. Empty, with `why` set, when that cannot be done.
    static std::shared_ptr<SessionRecorder> start(const std::string& path,
                                                  const Description& description,
                                                  FailureReport onFailure, std::string& why);
    ~SessionRecorder();  // finish()
    SessionRecorder(const SessionRecorder&) = delete;
    SessionRecorder& operator=(const SessionRecorder&) = delete;

    const std::string& path() const { return m_path; }

    void noteOpen(std::int32_t fd, const std::string& port);
    void noteAttach(std::int32_t fd, const std::string& port);
    void noteOpenFailed(const std::string& port, int error);
    void noteWrite(std::int32_t fd, const std::uint8_t* data, std::size_t length);
    void noteWriteFailed(std::int32_t fd, int error);
    void noteRead(std::int32_t fd, const std::uint8_t* data, std::size_t length);
    void noteHangUp(std::int32_t fd);
    void noteTimeOut(std::int32_t fd, std::size_t awaited, std::size_t received);
    void noteClose(std::int32_t fd);

    // Writes what is queued and an end line, and closes the file; later notes are dropped.
    // The reason when some of the session could not be written. Returns once the file is closed.
    std::optional<std::string> finish();

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        Clock::time_point at{};
        SessionEventKind kind = SessionEventKind::End;
        std::uint64_t connection = 0;  // 0: none (an open that failed, the end)
        std::string data;              // the bytes, or the port
        std::string error;
        std::size_t awaited = 0, received = 0;
    };
    struct Token {};

public:
    SessionRecorder(Token, int fd, std::string path, FailureReport onFailure);

private:
    enum class PortNote { Opened, Closed, Other };
    static Entry entryNow(SessionEventKind kind);
    // Queues the entry with the connection number of `fd` (a new one when it was opened).
    void queue(Entry entry, std::optional<std::int32_t> fd, PortNote note);
    void threadWrite();
    std::string lineOf(const Entry& entry) const;
    bool writeAll(const std::string& text);

    const std::string m_path;
    const Clock::time_point m_started;
    const FailureReport m_onFailure;

    mutable std::mutex m_mutex;  // guards everything below up to m_writer
    std::condition_variable m_queued;
    std::vector<Entry> m_queue;
    std::map<std::int32_t, std::uint64_t> m_connections;  // descriptor -> its number
    std::uint64_t m_lastConnection = 0;
    bool m_finishing = false;
    std::optional<std::string> m_failure;
    bool m_finished = false;

    int m_fd;               // written by the writer thread only, closed by finish() after it ended
    std::jthread m_writer;  // last: started once everything above exists
};

}  // namespace vornix
