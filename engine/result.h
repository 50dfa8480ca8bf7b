// The one way parsers, readers and loaders report failure: a value, or an
// error with a code (for callers that branch on the kind of failure) and a
// message (for the log). Engine code and the framework both use it.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace engine {

enum class ErrorCode {
    NotFound,     // the file or entry does not exist
    Io,           // reading or writing failed
    Malformed,    // the bytes are not what the format says (truncated, corrupt)
    Unsupported,  // a version or kind this reader does not know
    Mismatch,     // the content is not the one asked for (digest, size)
    Network,      // the transfer failed or the server refused it
    Aborted,      // stopped before it finished
};

struct Error {
    ErrorCode code = ErrorCode::Malformed;
    std::string message;
};

template <class T>
class [[nodiscard]] Result {
  public:
    template <class U = T>
    requires std::is_constructible_v<T, U&&> &&
        (!std::is_same_v<std::remove_cvref_t<U>, Result>)&&(!std::is_same_v<std::remove_cvref_t<U>, Error>)
            Result(U&& value)
        : v_(std::in_place_index<0>, std::forward<U>(value)) {}
    Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}
    static Result Fail(ErrorCode code, std::string message) { return Error{code, std::move(message)}; }

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const { return std::get<1>(v_); }

  private:
    std::variant<T, Error> v_;
};

// Success without a value.
template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Error e) : error_(std::move(e)), ok_(false) {}
    static Result Fail(ErrorCode code, std::string message) { return Error{code, std::move(message)}; }

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const Error& error() const { return error_; }

  private:
    Error error_;
    bool ok_ = true;
};

}  // namespace engine
