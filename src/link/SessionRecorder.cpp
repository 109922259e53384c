/*
 * Turns reports about serial ports into a file of JSON objects, one per line behind a header line.
 * start() checks the path, opens it and writes the header on the caller's thread; the constructor
 * then starts the writer thread. The note functions build an Entry and pass it to queue(), which
 * numbers its connection under m_mutex. threadWrite() takes the queue in batches, formats them
 * with lineOf() and writes them. finish() queues the End entry that stops that loop, joins the
 * thread and only then closes the descriptor.
 */
#include "link/SessionRecorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "support/ErrorText.h"
#include "support/IsoTime.h"
#include "support/WriteAll.h"

#ifndef VORNIX_TOOL_VERSION
#define VORNIX_TOOL_VERSION "unknown"
#endif

namespace vornix {

namespace {

std::string headerLine(const SessionRecorder::Description& description) {
    std::string line = "{\"format\":" + jsonQuoted(SESSION_FORMAT) +
                       ",\"version\":" + std::to_string(SESSION_VERSION) +
                       ",\"program\":" + jsonQuoted(description.program) +
                       ",\"tool-version\":" + jsonQuoted(VORNIX_TOOL_VERSION) + ",\"started\":" +
                       jsonQuoted(isoLocalTime(std::chrono::system_clock::now())) +
                       ",\"command-line\":[";
    for (std::size_t i = 0; i < description.commandLine.size(); ++i) {
        if (i > 0) line += ",";
        line += jsonQuoted(description.commandLine[i]);
    }
    // An absent port is written as a bare null, which a reader can tell from a port given as an
    // empty string.
    line += "],\"port\":";
    line += description.port ? jsonQuoted(*description.port) : "null";
    line += "}\n";
    return line;
}

// `error` is set only on failure; on success it keeps the caller's value.
bool writeWhole(int fd, const std::string& text, int& error) {
    const auto written = writeAll(fd, text);
    if (!written) error = written.error().code;
    return written.ok();
}

}  // namespace

std::shared_ptr<SessionRecorder> SessionRecorder::start(const std::string& path,
                                                        const Description& description,
                                                        FailureReport onFailure, std::string& why) {
    // A terminal or serial port (the device's own, say) would get the recording as commands:
    // only a regular file or a new name is written, as for a backup.
    struct stat target {};
    // A failing stat() is let through, because the name may simply be new: open() then creates it
    // or reports its own errno.
    if (::stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
        why = S_ISDIR(target.st_mode) ? "is a folder" : "is not a regular file";
        return nullptr;
    }
    // O_NONBLOCK only for the open: a FIFO without a reader fails at once instead of hanging.
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0) {
        why = errorText(errno);
        return nullptr;
    }
    // Back to blocking before the first write: the flag stays with the open file and would
    // otherwise still apply to the writer thread.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    int error = 0;
    if (!writeWhole(fd, headerLine(description), error)) {
        why = errorText(error);
        ::close(fd);
        return nullptr;
    }
    // From here the recorder owns fd and finish() closes it. make_shared needs a public
    // constructor, hence the private Token type among its arguments.
    return std::make_shared<SessionRecorder>(Token{}, fd, path, std::move(onFailure));
}

// m_started is taken after the header is written, so event times count from here and not from the
// header's wall-clock "started".
SessionRecorder::SessionRecorder(Token, int fd, std::string path, FailureReport onFailure)
    : m_path(std::move(path)),
      m_started(Clock::now()),
      m_onFailure(std::move(onFailure)),
      m_fd(fd),
      m_writer([this] { threadWrite(); }) {}

SessionRecorder::~SessionRecorder() { finish(); }

SessionRecorder::Entry SessionRecorder::entryNow(SessionEventKind kind) {
    Entry entry;
    entry.at = Clock::now();  // first, so the time is the event's, not the queue's
    entry.kind = kind;
    return entry;
}

// Numbers and appends the entry under one lock. Numbers start at 1 and are not reused: if
// descriptor 5 is the first port opened, then closed and opened again, its entries carry 1, then
// 2. A descriptor with no open or attach note leaves the connection at 0. With PortNote::Opened
// `fd` must hold a value, as it is dereferenced unchecked.
void SessionRecorder::queue(Entry entry, std::optional<std::int32_t> fd, PortNote note) {
    {
        std::lock_guard lock(m_mutex);
        // Nothing may follow End in the queue, since the writer leaves its loop after the batch
        // that holds it.
        if (m_finishing) return;
        if (note == PortNote::Opened) {
            entry.connection = ++m_lastConnection;
            m_connections[*fd] = entry.connection;
        } else if (fd) {
            const auto found = m_connections.find(*fd);
            if (found != m_connections.end()) entry.connection = found->second;
            // Forgotten at the close: the descriptor's number may belong to the next port.
            if (note == PortNote::Closed && found != m_connections.end())
                m_connections.erase(found);
        }
        m_queue.push_back(std::move(entry));
    }
    // Notified after the lock is released, so the woken writer need not wait for this thread to
    // let go of m_mutex.
    m_queued.notify_one();
}

void SessionRecorder::noteOpen(std::int32_t fd, const std::string& port) {
    Entry entry = entryNow(SessionEventKind::Open);
    entry.data = port;
    queue(std::move(entry), fd, PortNote::Opened);
}

void SessionRecorder::noteAttach(std::int32_t fd, const std::string& port) {
    Entry entry = entryNow(SessionEventKind::Attach);
    entry.data = port;
    queue(std::move(entry), fd, PortNote::Opened);
}

void SessionRecorder::noteOpenFailed(const std::string& port, int error) {
    Entry entry = entryNow(SessionEventKind::OpenFailed);
    entry.data = port;
    entry.error = errorText(error);
    queue(std::move(entry), std::nullopt, PortNote::Other);
}

void SessionRecorder::noteWrite(std::int32_t fd, const std::uint8_t* data, std::size_t length) {
    Entry entry = entryNow(SessionEventKind::Write);
    // A copy by length: the caller may reuse its buffer on return, and zero bytes are kept.
    entry.data.assign(reinterpret_cast<const char*>(data), length);
    queue(std::move(entry), fd, PortNote::Other);
}

void SessionRecorder::noteWriteFailed(std::int32_t fd, int error) {
    Entry entry = entryNow(SessionEventKind::WriteFailed);
    entry.error = errorText(error);
    queue(std::move(entry), fd, PortNote::Other);
}

void SessionRecorder::noteRead(std::int32_t fd, const std::uint8_t* data, std::size_t length) {
    Entry entry = entryNow(SessionEventKind::Read);
    entry.data.assign(reinterpret_cast<const char*>(data), length);
    queue(std::move(entry), fd, PortNote::Other);
}

// The descriptor keeps its number after a hang-up, so a Close noted later still carries the same
// connection.
void SessionRecorder::noteHangUp(std::int32_t fd) {
    queue(entryNow(SessionEventKind::HangUp), fd, PortNote::Other);
}

void SessionRecorder::noteTimeOut(std::int32_t fd, std::size_t awaited, std::size_t received) {
    Entry entry = entryNow(SessionEventKind::TimeOut);
    entry.awaited = awaited;
    entry.received = received;
    queue(std::move(entry), fd, PortNote::Other);
}

void SessionRecorder::noteClose(std::int32_t fd) {
    queue(entryNow(SessionEventKind::Close), fd, PortNote::Closed);
}

// Can be called again, as the destructor does: m_finishing lets End in once and m_finished lets
// close() run once.
std::optional<std::string> SessionRecorder::finish() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_finishing) {
            m_finishing = true;
            m_queue.push_back(entryNow(SessionEventKind::End));
        }
    }
    m_queued.notify_one();
    // The failure report runs on the writer thread and may itself call finish(). A thread cannot
    // join itself, so the join is skipped there; the thread stays joinable, and the test below
    // leaves the descriptor open until a later call from another thread.
    if (m_writer.joinable() && m_writer.get_id() != std::this_thread::get_id()) m_writer.join();
    std::lock_guard lock(m_mutex);
    if (!m_finished && !m_writer.joinable()) {
        m_finished = true;
        // A close() error is kept only when no write failed earlier, so the first reason stands.
        if (::close(m_fd) != 0 && !m_failure) m_failure = errorText(errno);
    }
    return m_failure;
}

std::string SessionRecorder::lineOf(const Entry& entry) const {
    // An event 12000250 microseconds after m_started gets "t":12.000250, a number without quotes.
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(entry.at - m_started).count();
    std::string line =
        "{\"t\":" + sessionSeconds(micros) + ",\"event\":\"" + sessionEventName(entry.kind) + "\"";
    if (entry.connection != 0) line += ",\"conn\":" + std::to_string(entry.connection);
    switch (entry.kind) {
        case SessionEventKind::Open:
        case SessionEventKind::Attach:
            line += ",\"port\":" + jsonQuoted(entry.data);
            break;
        case SessionEventKind::OpenFailed:
            line += ",\"port\":" + jsonQuoted(entry.data) + ",\"error\":" + jsonQuoted(entry.error);
            break;
        case SessionEventKind::Write:
        case SessionEventKind::Read:
            line += ",\"data\":\"" + sessionDataText(entry.data) + "\"";
            break;
        case SessionEventKind::WriteFailed:
            line += ",\"error\":" + jsonQuoted(entry.error);
            break;
        case SessionEventKind::TimeOut:
            line += ",\"awaited\":" + std::to_string(entry.awaited) +
                    ",\"received\":" + std::to_string(entry.received);
            break;
        case SessionEventKind::HangUp:
        case SessionEventKind::Close:
        case SessionEventKind::End:
            break;
    }
    return line + "}\n";
}

// After a failed write the loop goes on without writing, so the queue is still emptied and End
// still ends the thread for finish() to join.
void SessionRecorder::threadWrite() {
    std::vector<Entry> batch;
    bool failed = false;
    bool ended = false;
    while (!ended) {
        {
            std::unique_lock lock(m_mutex);
            m_queued.wait(lock, [this] { return !m_queue.empty(); });
            // `batch` is empty at this point, so the swap leaves the queue empty and hands it the
            // batch's old capacity.
            batch.swap(m_queue);
        }
        std::string text;
        for (const Entry& entry : batch) {
            text += lineOf(entry);
            ended = ended || entry.kind == SessionEventKind::End;
        }
        batch.clear();
        if (failed) continue;  // the file is given up; what comes is dropped
        int error = 0;
        if (writeWhole(m_fd, text, error)) continue;
        failed = true;
        const std::string why = errorText(error);
        {
            std::lock_guard lock(m_mutex);
            m_failure = why;
        }
        // Called without m_mutex held, because the report may call finish(), which locks it.
        if (m_onFailure) m_onFailure(why);
    }
}

}  // namespace vornix
