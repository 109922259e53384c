#include "support/WakeEvent.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace vornix {

WakeEvent::WakeEvent() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void WakeEvent::signal() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_fd.get(), &one, sizeof one);
}

void WakeEvent::clear() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(m_fd.get(), &count, sizeof count);
}

}  // namespace vornix
