// The one logging facility: four levels, one fixed line layout
// ("DEBUG: yyyy-MM-dd HH:mm:ss : message\n"), each line handed whole to the output.
// Called from every thread; the shared instance is created at the first use and destroyed at
// exit, after the objects made before it that log.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

    // Listeners receive every finished line as it is written, beside the output (which still
    // gets it): the window's device log pane, for one. A listener is called on the logging
    // thread, without the logger's lock held, one call at a time per listener; it must be quick
    // and must not wait for another thread that logs. A line it logs itself goes to the output
    // only (never back to the listeners), so a listener cannot recurse.
    using Listener = std::function<void(const std::string& line)>;

    // Keeps a listener registered while it lives. Its end (destruction or reset) waits for a
    // call in progress on another thread and guarantees no call afterwards, so the listener may
    // refer to objects that die right after; it must not end from inside its own listener.
    class ListenerRegistration {
    public:
        ListenerRegistration() = default;
        ~ListenerRegistration() { reset(); }
        ListenerRegistration(ListenerRegistration&& other) noexcept = default;
        ListenerRegistration& operator=(ListenerRegistration&& other) noexcept;
        ListenerRegistration(const ListenerRegistration&) = delete;
        ListenerRegistration& operator=(const ListenerRegistration&) = delete;

        void reset();
        bool isActive() const { return m_slot != nullptr; }

    private:
        friend class Logger;
        struct Slot;
        explicit ListenerRegistration(std::shared_ptr<Slot> slot) : m_slot(std::move(slot)) {}
        std::shared_ptr<Slot> m_slot;
    };

    [[nodiscard]] ListenerRegistration addListener(Listener listener);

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
    void logAtLevel(std::int32_t threshold, const char* prefix, const char* format, va_list args);

    std::atomic<std::int32_t> level;
    std::optional<std::string> logPath;  // room for a log file path; nothing sets it
    void tellListeners(const std::string& line);
    void dropListener(const ListenerRegistration::Slot* slot);

    std::mutex m_outputMutex;  // guards m_output (swapped by tests and the CLI)
    Output m_output;
    // Guards m_listeners, the list only: calls run outside it, under each slot's own mutex.
    std::mutex m_listenersMutex;
    std::vector<std::shared_ptr<ListenerRegistration::Slot>> m_listeners;
    std::atomic<bool> m_anyListener{false};  // spares lines the list copy while nobody listens
};

}  // namespace vornix
