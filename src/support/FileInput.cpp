#include "support/FileInput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vornix {

FileInput::FileInput(const std::string& path) : m_stream(&m_buffer) {
    m_buffer.fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!m_buffer.fd) m_buffer.error = errno;
}

FileInput::Buffer::int_type FileInput::Buffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (!fd || error != 0) return traits_type::eof();
    for (;;) {
        const ssize_t n = ::read(fd.get(), piece.data(), piece.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            return traits_type::eof();
        }
        if (n == 0) return traits_type::eof();
        setg(piece.data(), piece.data(), piece.data() + n);
        return traits_type::to_int_type(*gptr());
    }
}

}  // namespace vornix
