// A file read in bounded pieces through a close-on-exec descriptor, as an std::istream: for
// text files of any size that are read line by line (support/LineRead.h) without being held
// whole in memory. Opened without blocking, so that a FIFO put in the file's place cannot hang
// the reader. Used by one thread at a time; owns its descriptor.
#pragma once

#include <array>
#include <istream>
#include <streambuf>
#include <string>

#include "support/UniqueFd.h"

namespace vornix {

class FileInput {
public:
    explicit FileInput(const std::string& path);
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;

    // False when the file could not be opened; error() then tells why.
    bool opened() const { return static_cast<bool>(m_buffer.fd); }
    std::istream& stream() { return m_stream; }
    // The errno of the failed open or of a read that failed (the stream then ended there);
    // 0 when neither happened.
    int error() const { return m_buffer.error; }

private:
    struct Buffer : std::streambuf {
        UniqueFd fd;
        int error = 0;
        std::array<char, std::size_t{64} << 10> piece{};

    protected:
        int_type underflow() override;
    };

    Buffer m_buffer;
    std::istream m_stream;
};

}  // namespace vornix
