#include "support/Logger.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "support/WriteAll.h"

namespace vornix {

namespace {

// The platform log call: the whole line in one write() to standard error, so lines from
// different threads never interleave (a short write is finished).
void writeToStandardError(const std::string& line) {
    (void)writeAll(STDERR_FILENO, line);  // nowhere left to report a failing stderr
}

// Set while this thread delivers a line to the listeners: a line logged meanwhile (by a
// listener) goes to the output only.
thread_local bool t_tellingListeners = false;

}  // namespace

// One registered listener. Its mutex is held for each call and for its removal, so a removal
// waits for a call in progress and no call starts after it.
struct Logger::ListenerRegistration::Slot {
    std::mutex callMutex;  // guards listener and serialises its calls
    Listener listener;     // empty once removed
};

Logger::ListenerRegistration& Logger::ListenerRegistration::operator=(
    ListenerRegistration&& other) noexcept {
    if (this != &other) {
        reset();
        m_slot = std::move(other.m_slot);
    }
    return *this;
}

void Logger::ListenerRegistration::reset() {
    if (!m_slot) return;
    Logger::getInstance().dropListener(m_slot.get());
    {
        std::lock_guard call(m_slot->callMutex);  // waits for a call in progress
        m_slot->listener = nullptr;
    }
    m_slot.reset();
}

Logger::ListenerRegistration Logger::addListener(Listener listener) {
    auto slot = std::make_shared<ListenerRegistration::Slot>();
    slot->listener = std::move(listener);
    std::lock_guard lock(m_listenersMutex);
    m_listeners.push_back(slot);
    m_anyListener.store(true);
    return ListenerRegistration(std::move(slot));
}

void Logger::dropListener(const ListenerRegistration::Slot* slot) {
    std::lock_guard lock(m_listenersMutex);
    std::erase_if(m_listeners, [slot](const auto& entry) { return entry.get() == slot; });
    m_anyListener.store(!m_listeners.empty());
}

// Runs after the output has taken the line and its lock is released: a listener may log, swap
// the output or register another listener without deadlocking against the logger.
void Logger::tellListeners(const std::string& line) {
    if (t_tellingListeners || !m_anyListener.load()) return;
    std::vector<std::shared_ptr<ListenerRegistration::Slot>> listeners;
    {
        std::lock_guard lock(m_listenersMutex);
        listeners = m_listeners;
    }
    struct Telling {
        Telling() { t_tellingListeners = true; }
        ~Telling() { t_tellingListeners = false; }  // also when a listener throws
        Telling(const Telling&) = delete;
        Telling& operator=(const Telling&) = delete;
    } telling;
    for (const auto& slot : listeners) {
        std::lock_guard call(slot->callMutex);
        if (slot->listener) slot->listener(line);  // empty: removed since the copy was taken
    }
}

Logger::Logger() : level(LOG_LEVEL_DEBUG) {}

Logger& Logger::getInstance() {
    // Created at the first use (thread-safe static initialisation), destroyed at exit: every
    // thread that logs is joined by its owner before then.
    static Logger sharedLogger;
    return sharedLogger;
}

void Logger::setLevel(std::int32_t newLevel) { level.store(newLevel); }

std::int32_t Logger::getLevel() const { return level.load(); }

void Logger::closeLogger() {}

void Logger::setOutput(Output output) {
    std::lock_guard lock(m_outputMutex);
    m_output = std::move(output);
}

void Logger::log(const std::string& text) {
    {
        // The output runs under the lock so that a capture being removed (setOutput) waits for
        // a line in progress instead of being called after it is gone; this also keeps lines whole.
        std::lock_guard lock(m_outputMutex);
        if (m_output) {
            m_output(text);
        } else {
            writeToStandardError(text);
        }
    }
    tellListeners(text);
}

std::string Logger::formatLine(const char* prefix, const std::string& timestamp,
                               const std::string& message) {
    std::string line;
    line.reserve(16 + timestamp.size() + message.size());
    line.append(prefix).append(timestamp).append(" : ").append(message).append("\n");
    return line;
}

std::string Logger::currentTimestamp() {
    // The text changes once a second: each thread keeps the last one it made, so that a burst of
    // lines (every frame of an exchange is logged) converts the time once.
    // The cache is a plain character array: a thread-local std::string is destroyed at thread or
    // process exit, and objects destroyed after it (statics, detached threads) still log.
    thread_local std::time_t lastSecond = -1;
    thread_local char lastText[32] = {};
    thread_local std::size_t lastLength = 0;
    const std::time_t now = std::time(nullptr);
    if (now != lastSecond) {
        const std::string text = timestampOf(now);
        lastLength = std::min(text.size(), sizeof lastText);
        std::memcpy(lastText, text.data(), lastLength);
        lastSecond = now;
    }
    return std::string(lastText, lastLength);
}

std::string Logger::timestampOf(std::time_t when) {
    std::tm local{};
    if (::localtime_r(&when, &local) == nullptr) return "0000-00-00 00:00:00";
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, length);
}

void Logger::logAtLevel(std::int32_t threshold, const char* prefix, const char* format,
                        va_list args) {
    if (level.load(std::memory_order_relaxed) < threshold) return;

    // Most lines fit the first try; a longer one is formatted again into a buffer of its size,
    // so that no line is ever cut.
    char shortText[256];
    va_list again;
    va_copy(again, args);
    const int needed = std::vsnprintf(shortText, sizeof shortText, format, args);
    std::string message;
    if (needed > 0 && static_cast<std::size_t>(needed) < sizeof shortText) {
        message.assign(shortText, static_cast<std::size_t>(needed));
    } else if (needed > 0) {
        message.resize(static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(message.data(), message.size(), format, again);
        message.resize(static_cast<std::size_t>(needed));
    }
    va_end(again);
    log(formatLine(prefix, currentTimestamp(), message));
}

void Logger::logError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    logAtLevel(LOG_LEVEL_ERROR, "ERROR: ", format, args);
    va_end(args);
}

void Logger::logWarning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    logAtLevel(LOG_LEVEL_WARNING, "WARNING: ", format, args);
    va_end(args);
}

void Logger::logInfo(const char* format, ...) {
    va_list args;
    va_start(args, format);
    logAtLevel(LOG_LEVEL_INFO, "INFO: ", format, args);
    va_end(args);
}

void Logger::logDebug(const char* format, ...) {
    va_list args;
    va_start(args, format);
    logAtLevel(LOG_LEVEL_DEBUG, "DEBUG: ", format, args);
    va_end(args);
}

}  // namespace vornix
