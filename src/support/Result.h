// The one way an operation that can fail says why: a value or the reason it could not be had.
// Reasons are the text a user reads ("cannot write /tmp/a: No space left on device"); the errno
// value is kept beside it where a caller must tell one failure from another (EBUSY, ENOENT).
// Exceptions are for the edges of a process only (main, a thread's body, a Qt slot).
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace vornix {

struct Error {
    std::string message;
    int code = 0;  // errno value when the failure came from the system, else 0
};

// An error to return from a function giving Result<T>: `return fail("cannot open x", errno);`
inline Error fail(std::string message, int code = 0) { return Error{std::move(message), code}; }

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
    Result(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    // The value, or `otherwise` when there is none (for a caller to whom the reason is no news).
    template <typename U>
    T value_or(U&& otherwise) const& {
        return ok() ? value() : static_cast<T>(std::forward<U>(otherwise));
    }

    const Error& error() const { return std::get<1>(m_state); }
    const std::string& message() const { return error().message; }

private:
    std::variant<T, Error> m_state;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error)
        : m_error(std::move(error)), m_failed(true) {}  // NOLINT: implicit by design

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return m_error; }
    const std::string& message() const { return m_error.message; }

private:
    Error m_error;
    bool m_failed = false;
};

// Success of a Result<void>: `return ok();`
inline Result<void> ok() { return {}; }

}  // namespace vornix
