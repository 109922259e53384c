// A wake-up another thread can wait for in poll() beside its other descriptors: an eventfd,
// readable from signal() until clear().
#pragma once

#include "support/UniqueFd.h"

namespace vornix {

class WakeEvent {
public:
    WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    void signal();
    void clear();
    // The descriptor to poll for POLLIN; -1 when none could be had (poll() then skips it).
    int fd() const { return m_fd.get(); }

private:
    UniqueFd m_fd;
};

}  // namespace vornix
