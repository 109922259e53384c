// The commands that read from the device (info, get, backup), list ports, or end the
// configuration (save-exit).
#include "cli/Commands.h"
#include "cli/ExitStatus.h"
#include "cli/Output.h"
#include "cli/Ports.h"
#include "cli/Readings.h"
#include "cli/Session.h"
#include "cli/SettingNames.h"
#include "cli/SettingsJson.h"
#include "device/SettingTable.h"
#include "device/SettingsFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <utility>
#include <unistd.h>

namespace vornix::cli {

namespace {

// The device reports the battery in steps of 1/111 V.
constexpr double BATTERY_STEPS_PER_VOLT = 111.0;

std::string formatVolts(std::int64_t raw) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f V", static_cast<double>(raw) / BATTERY_STEPS_PER_VOLT);
    return text;
}

// The file a backup goes to: written beside its final name first and renamed over it only once
// complete, so a failed read never leaves a half-written or emptied backup behind.
class PendingFile {
public:
    explicit PendingFile(std::string target) : m_target(std::move(target)) {
        m_temp = m_target + ".XXXXXX";
        m_fd = ::mkstemp(m_temp.data());
        m_created = m_fd >= 0;
        if (!m_created) m_error = std::strerror(errno);
    }
    ~PendingFile() {
        if (m_fd >= 0) ::close(m_fd);
        if (m_created && !m_committed) ::unlink(m_temp.c_str());
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& error() const { return m_error; }

    // Writes the whole text and moves the file into place; false with error() set on failure.
    bool commit(const std::string& text) {
        std::size_t done = 0;
        while (done < text.size()) {
            const auto n = ::write(m_fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return failWith(errno);
            done += static_cast<std::size_t>(n);
        }
        // mkstemp creates 0600; a backup holds no secret, so give it the usual file mode.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(m_fd, static_cast<mode_t>(0666 & ~mask));
        if (::fsync(m_fd) != 0) return failWith(errno);
        if (::close(std::exchange(m_fd, -1)) != 0) return failWith(errno);
        if (::rename(m_temp.c_str(), m_target.c_str()) != 0) return failWith(errno);
        m_committed = true;
        return true;
    }

private:
    bool failWith(int error) {
        m_error = std::strerror(error);
        return false;
    }

    std::string m_target;
    std::string m_temp;
    int m_fd = -1;
    std::string m_error;
    bool m_created = false;
    bool m_committed = false;
};

}  // namespace

int runPorts(const Options& options) {
    for (const auto& path : candidatePorts(options.port)) printLine(path);
    return EXIT_OK;
}

int runInfo(const Options& options) {
    Session session(options.port);
    if (const int status = connectSession(session, options); status != EXIT_OK) return status;
    ReadingCatcher battery(ReadVBattEvent, "vbatt");
    session.device().readVBatt();
    const auto raw = battery.take();
    if (!raw) return fail(EXIT_DEVICE_FAILED, "the device did not answer the battery read");
    printLine("port: " + session.port());
    printLine("revision: " + session.revision());
    printLine("battery: " + formatVolts(*raw));
    printLine("battery-raw: " + std::to_string(*raw));
    return EXIT_OK;
}

int runGet(const Options& options) {
    Session session(options.port);
    if (const int status = connectSession(session, options); status != EXIT_OK) return status;
    const auto settings = session.device().readSettings();
    if (!settings) return fail(EXIT_DEVICE_FAILED, "the device did not answer the settings read");
    if (options.json) {
        printLine(settingsJsonLine(*settings));
    } else {
        for (const auto& info : settingTable()) {
            printLine(std::string(info.name) + "=" + std::to_string(settingValue(*settings, info.id)));
        }
    }
    return EXIT_OK;
}

int runBackup(const Options& options) {
    std::optional<PendingFile> file;
    if (options.file) {
        // Checked before connecting: a path we cannot write is a usage error, nothing is sent.
        file.emplace(*options.file);
        if (!file->error().empty()) {
            return fail(EXIT_USAGE, "cannot write " + *options.file + ": " + file->error());
        }
    }
    Session session(options.port);
    if (const int status = connectSession(session, options); status != EXIT_OK) return status;
    const auto settings = session.device().readSettings();
    if (!settings) return fail(EXIT_DEVICE_FAILED, "the device did not answer the settings read");
    const std::string text =
        formatSettingsFile({session.revision(), isoTimestamp(std::chrono::system_clock::now()), *settings});
    if (!file) {
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
        return EXIT_OK;
    }
    if (!file->commit(text)) {
        return fail(EXIT_DEVICE_FAILED, "cannot write " + *options.file + ": " + file->error());
    }
    printLine("backup written to " + *options.file);
    return EXIT_OK;
}

int runSaveExit(const Options& options) {
    Session session(options.port);
    if (const int status = connectSession(session, options); status != EXIT_OK) return status;
    if (!session.device().saveAndExit()) {
        return fail(EXIT_DEVICE_FAILED, "the save and exit command could not be sent");
    }
    printLine("saved and exited");
    return EXIT_OK;
}

}  // namespace vornix::cli
