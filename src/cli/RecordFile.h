// provision's --record FILE: opened for appending before any port is opened, one line written
// per unit with one write() and pushed to the disk at once, so a record survives a crash or a
// power cut on the line. A line that cannot be written whole (a full disk, an I/O error) is cut
// off again, so the file keeps whole lines only. Main thread only; owns its descriptor.
#pragma once

#include <optional>
#include <string>

namespace vornix::cli {

class RecordFile {
public:
    explicit RecordFile(std::string path);
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    const std::string& path() const { return m_path; }
    // Empty when the file is open; else why it could not be opened.
    const std::string& error() const { return m_error; }
    // Appends `line` and a line feed; the reason when that failed, the file then as before.
    std::optional<std::string> append(const std::string& line);

private:
    std::string m_path;
    std::string m_error;
    int m_fd = -1;
};

}  // namespace vornix::cli
