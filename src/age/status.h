#pragma once

#include <optional>
#include <string>
#include <utility>

namespace talvorin::age {

// Why an age operation failed. The file job and the commands map each kind to
// their own message; the text carried beside it says what exactly was wrong.
enum class Error {
    None,
    // The input does not start like an age file at all.
    NotAge,
    // Wrong passphrase, or none of the identities opens any stanza.
    NoMatch,
    // A header, a stanza, the MAC, a chunk or the armor is malformed or was
    // changed; a missing final chunk or data after it; a truncated file.
    Damaged,
    // Well-formed but beyond what we accept: another version, a scrypt work
    // factor above the limit, a header larger than the limit.
    Unsupported,
    // A recipient, identity or identity file given by the user is malformed.
    BadKey,
    // The passphrase callback gave no passphrase.
    Cancelled,
};

const char* errorName(Error e);

class [[nodiscard]] Status {
public:
    static Status ok() { return Status(); }
    static Status error(Error kind, std::string message) { return Status(kind, std::move(message)); }

    bool isOk() const { return kind_ == Error::None; }
    explicit operator bool() const { return isOk(); }
    Error kind() const { return kind_; }
    const std::string& message() const { return message_; }

private:
    Status() = default;
    Status(Error k, std::string m) : kind_(k), message_(std::move(m)) {}
    Error kind_ = Error::None;
    std::string message_;
};

// A value or the error that kept it from being made.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Status error) : status_(std::move(error)) {}

    bool isOk() const { return status_.isOk(); }
    explicit operator bool() const { return isOk(); }
    Error kind() const { return status_.kind(); }
    const Status& status() const { return status_; }
    const std::string& message() const { return status_.message(); }
    const T& value() const& { return *value_; }
    T& value() & { return *value_; }
    T&& value() && { return std::move(*value_); }

private:
    std::optional<T> value_;
    Status status_ = Status::ok();
};

}  // namespace talvorin::age
