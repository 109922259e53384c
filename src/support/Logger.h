// The one logging facility: four levels, one fixed line layout
// ("DEBUG: yyyy-MM-dd HH:mm:ss : message\n"), each line handed whole to the output.
// Called from every thread; the shared instance is created once and never destroyed.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace vornix {

enum LogLevel : std::int32_t {
    LOG_LEVEL_NONE = 0,
    LOG_LEVEL_ERROR = 1,
    LOG_LEVEL_WARNING = 2,
    LOG_LEVEL_INFO = 3,
    LOG_LEVEL_DEBUG = 4,
};

class Logger {
public:
    // Where finished lines go. The default writes each line to standard error in one write().
    using Output = std::function<void(const std::string& line)>;

    static Logger& getInstance();

    void setLevel(std::int32_t level);
    std::int32_t getLevel() const;
    void closeLogger();

    // Hands a finished text to the output unchanged (never read as a format).
    void log(const std::string& text);

    // The format is a printf format written in the code; values are never used as formats.
    void logError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void logWarning(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void logInfo(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void logDebug(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Replaces the output (tests capture lines, the command-line tool routes them); an empty
    // function restores the default. The output runs under the logger's lock (a replaced
    // output is never called again once setOutput returns), so it must not log itself.
    void setOutput(Output output);

    // The line layout, exposed for tests: prefix, local time, " : ", message, "\n".
    static std::string formatLine(const char* prefix, const std::string& timestamp,
                                  const std::string& message);
    static std::string currentTimestamp();
    // "yyyy-MM-dd HH:mm:ss" of `when` in the local time zone.
    static std::string timestampOf(std::time_t when);

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

private:
    Logger();
    void emit(std::int32_t threshold, const char* prefix, const char* format, va_list args);

    std::atomic<std::int32_t> level;
    std::optional<std::string> logPath;  // room for a log file path; nothing sets it
    std::mutex m_outputMutex;            // guards m_output (swapped by tests and the CLI)
    Output m_output;
};

}  // namespace vornix
