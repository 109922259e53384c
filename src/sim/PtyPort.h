// The stand-in's end of the line: a pseudo-terminal whose slave the tool opens, published as a
// link in the port folder. It keeps a slave descriptor of its own (so the master never reads
// EIO before the tool opens the port), watches the slave node for the tool's opens and closes,
// clears the exclusive mode a closed driver leaves behind, and writes frames whole or trickled.
// Owned by SimulatedDevice. The device thread reads and watches; any thread writes (one frame
// at a time); the descriptors change only while the device thread is stopped.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "sim/StopSignal.h"
#include "support/Result.h"
#include "support/UniqueFd.h"

namespace vornix::sim {

class PtyPort {
public:
    // `link`: the path of the link to make at each open; empty for none.
    explicit PtyPort(std::string link);
    ~PtyPort();  // closes and removes the link
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

    // A new pty (slave raw at 115200), its watch and the link; on failure the step and errno.
    Result<void> open();
    // Closes master, own slave and watch (the /dev/pts/N node vanishes) and removes the link.
    void close();

    const std::string& link() const { return m_link; }
    // The /dev/pts/N path; empty while closed.
    std::string slavePath() const;

    // --- Device thread ------------------------------------------------------------------------
    int masterFd() const { return m_master.get(); }
    int watchFd() const { return m_watch.get(); }

    struct Input {
        bool got = false;     // bytes were appended
        bool hungUp = false;  // the last slave descriptor was closed
    };
    // Appends everything the master has now to `pending`.
    Input readInto(std::string& pending);
    // True when the master has bytes within `timeout`.
    bool waitForInput(std::chrono::milliseconds timeout) const;
    // After a hang-up: true once someone holds the slave open again.
    bool isLineOpen() const;

    enum class ToolEvent { Opened, Closed };
    // The tool's opens and closes of the slave since the last call, in order. A pty keeps the
    // exclusive mode after the tool's close while our own slave is open (a real port drops it
    // with its last close) and would refuse the tool's next open unless it runs as root, so
    // after a close it is cleared here once no driver holds its lock on the port any more.
    std::vector<ToolEvent> takeToolEvents();
    // Drops what was written to the line and never read (the tool closed the port first), so
    // that the next opening does not begin with it.
    void discardUnread();
    // Opens our own slave again when it is not held (it may fail while the tool holds the port
    // exclusively; the hang-up watch copes without it).
    void reopenOwnSlave();

    // --- Any thread ---------------------------------------------------------------------------
    // Writes every byte, waiting while the line is full; with `perByte` above 0, one byte at a
    // time with that pause after each. Gives up (false) on a stop or when closed.
    bool write(const std::string& bytes, std::chrono::milliseconds perByte, const StopSignal& stop);

private:
    const std::string m_link;  // empty: no link
    // Guards the descriptors' values and every write to the master, so frames never
    // interleave. The device thread reads m_master and m_watch without it (see above).
    mutable std::mutex m_ioMutex;
    UniqueFd m_master;
    UniqueFd m_ownSlave;
    std::string m_slaveName;
    UniqueFd m_watch;  // inotify on the slave node (our own slave is opened before it)
};

}  // namespace vornix::sim
