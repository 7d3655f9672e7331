#pragma once

#include <string>
#include <utility>

namespace talvorin {

// Outcome of an operation that can fail. A failed Status carries the text
// shown to the user: already upper-cased where it came from the system.
class [[nodiscard]] Status {
public:
    static Status ok() { return Status(); }
    static Status error(std::string message) { return Status(std::move(message)); }

    bool isOk() const { return !failed_; }
    explicit operator bool() const { return !failed_; }
    const std::string& message() const { return message_; }

private:
    Status() = default;
    explicit Status(std::string m) : failed_(true), message_(std::move(m)) {}
    bool failed_ = false;
    std::string message_;
};

// A value or the error that kept it from being made.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Status error) : status_(std::move(error)) {}

    bool isOk() const { return status_.isOk(); }
    explicit operator bool() const { return status_.isOk(); }
    const T& value() const& { return value_; }
    T&& value() && { return std::move(value_); }
    const Status& status() const { return status_; }
    const std::string& message() const { return status_.message(); }

private:
    T value_{};
    Status status_ = Status::ok();
};

// The system's description of errno, in upper case, as every error report shows it.
std::string systemErrorText(int errnum);
std::string toUpperAscii(std::string s);

}  // namespace talvorin
