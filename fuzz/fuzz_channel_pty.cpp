// Fuzz target: the channel's framing, fed through a real pseudo-terminal. The input bytes are
// written to the master side, followed by a line feed and a numbered marker line; once the
// marker frame has been published, the frames seen must equal the framing rule applied to the
// same bytes: split at LF, drop pieces of 2 bytes or fewer, remove one leading CR, append LF CR.
// One channel serves the whole run (starting a channel per input would cost 0.1 s each).
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>

#include "FuzzInput.h"
#include "link/Globals.h"
#include "link/SerialCommunication.h"
#include "support/EventCenter.h"
#include "support/Logger.h"

using namespace vornix;

namespace {

std::vector<std::string> referenceFrames(const std::string& stream) {
    std::vector<std::string> frames;
    std::string piece;
    for (char c : stream) {
        if (c != '\n') {
            piece.push_back(c);
            continue;
        }
        if (piece.size() > 2) {
            if (piece.front() == '\r') piece.erase(0, 1);
            frames.push_back(piece + "\n\r");
        }
        piece.clear();
    }
    return frames;
}

class PtyChannel {
public:
    PtyChannel() {
        Logger::getInstance().setOutput([](const std::string&) {});  // quiet: millions of lines
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        fuzz::check(m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0,
                    "no pseudo-terminal");
        m_channel = SerialCommunication::create();
        m_channel->setPortName(::ptsname(m_master));
        m_observation = EventCenter::defaultCenter().addObserver(
            this, ComOnIncomingFrame, [this](const Event& e) {
                if (e.sender != m_channel.get()) return;
                FrameBuffer frame = e.payload.frameValue("data");
                std::lock_guard lock(m_mutex);
                m_frames.emplace_back(frame->begin(), frame->end());
                m_changed.notify_all();
            });
        fuzz::check(m_channel->start().ok(), "channel did not start on the pty");
    }

    ~PtyChannel() {
        m_observation.reset();
        m_channel->stop();
        ::close(m_master);
        Logger::getInstance().setOutput({});
    }
    PtyChannel(const PtyChannel&) = delete;
    PtyChannel& operator=(const PtyChannel&) = delete;

    // Writes everything, also when the pty's input queue is momentarily full.
    void write(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
                fuzz::fail("write to the pty failed");
            }
        }
    }

    // Waits for the marker frame; returns the frames published before it.
    std::vector<std::string> framesUntil(const std::string& marker) {
        std::unique_lock lock(m_mutex);
        const bool seen = m_changed.wait_for(lock, std::chrono::seconds(20), [&] {
            return !m_frames.empty() && m_frames.back() == marker;
        });
        if (!seen) fuzz::fail("marker frame not published within 20 s");
        std::vector<std::string> before(m_frames.begin(), m_frames.end() - 1);
        m_frames.clear();
        return before;
    }

private:
    int m_master = -1;
    std::shared_ptr<SerialCommunication> m_channel;
    std::mutex m_mutex;  // guards m_frames (filled on the read thread)
    std::condition_variable m_changed;
    std::vector<std::string> m_frames;
    ObserverToken m_observation;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static PtyChannel channel;
    static unsigned long counter = 0;

    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string marker = "#sync" + std::to_string(++counter) + "#";
    channel.write(input + "\n" + marker + "\n");
    const std::vector<std::string> got = channel.framesUntil(marker + "\n\r");
    const std::vector<std::string> expected = referenceFrames(input + "\n");
    if (got != expected) {
        std::fprintf(stderr, "expected %zu frames, got %zu\n", expected.size(), got.size());
        fuzz::fail("published frames differ from the framing rule");
    }
    return 0;
}
