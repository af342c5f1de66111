#pragma once

#include <string>
#include <utility>
#include <variant>

namespace velmora {

/// A failure that ends an operation: one text, shown as it stands (Thai for the owner,
/// English for protocol peers and standard error).
struct Error {
    std::string message;
};

/// Either a value or an `Error`; the expected-like return type of every fallible operation.
template<typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_storage(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_storage(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_storage.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_storage); }
    T const& value() const& { return std::get<0>(m_storage); }
    T&& value() && { return std::get<0>(std::move(m_storage)); }
    T* operator->() { return &value(); }
    T const* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    T const& operator*() const& { return value(); }

    Error const& error() const { return std::get<1>(m_storage); }
    Error&& release_error() { return std::get<1>(std::move(m_storage)); }

private:
    std::variant<T, Error> m_storage;
};

struct Ok {};

/// Result of an operation that has no value.
using Status = Result<Ok>;

inline Error make_error(std::string message) { return Error { std::move(message) }; }

} // namespace velmora

/// Evaluates a Result; on failure returns its error from the enclosing function, otherwise
/// yields the value (a GNU statement expression, as in AK's TRY).
#define TRY(expression)                                      \
    ({                                                       \
        auto _velmora_try = (expression);                    \
        if (!_velmora_try.ok())                              \
            return _velmora_try.release_error();             \
        std::move(_velmora_try).value();                     \
    })
