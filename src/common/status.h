#pragma once

#include <string>
#include <utility>

namespace talvorin {

// Outcome of an operation that can fail. A failed Status carries the text
// shown to the user (already upper-cased where it came from the system) and
// a code, so that callers decide on the code and never on the text.
class [[nodiscard]] Status {
public:
    enum class Code {
        Ok,
        // A refusal or failure of the program's own, explained by the text.
        Failed,
        // A system call failed; errnum() holds its errno.
        System,
        // Another job holds what this one needs; trying later can succeed.
        Busy,
        // An authenticated file that the key given does not open: a wrong
        // passphrase, or no identity that matches.
        WrongKey,
        // An authenticated file that fails its checks: changed, cut short,
        // extended or damaged.
        Damaged,
    };

    static Status ok() { return Status(); }
    static Status error(std::string message) { return Status(Code::Failed, 0, std::move(message)); }
    // The system's own description of `errnum`, upper-cased.
    static Status system(int errnum);
    static Status busy(std::string message) { return Status(Code::Busy, 0, std::move(message)); }
    static Status wrongKey(std::string message) { return Status(Code::WrongKey, 0, std::move(message)); }
    static Status damaged(std::string message) { return Status(Code::Damaged, 0, std::move(message)); }
    // A failure with a finer reason that one library keeps inside its own
    // failures (the age library's error kinds); callers outside that library
    // read it through the library's accessor, never as a number.
    static Status withDetail(Code code, int detail, std::string message)
    {
        return Status(code, 0, std::move(message), detail);
    }

    bool isOk() const { return code_ == Code::Ok; }
    explicit operator bool() const { return isOk(); }
    Code code() const { return code_; }
    // The errno of a Code::System failure, 0 otherwise.
    int errnum() const { return errnum_; }
    // The library's finer reason (see withDetail), 0 when it gave none.
    int detail() const { return detail_; }
    const std::string& message() const { return message_; }

    // The same failure with "<prefix>: " before its text; ok stays ok.
    Status prefixed(const std::string& prefix) const;
    // The same code and errno, told by another text; ok stays ok.
    Status withText(std::string message) const
    {
        return isOk() ? *this : Status(code_, errnum_, std::move(message), detail_);
    }

private:
    Status() = default;
    Status(Code code, int errnum, std::string m, int detail = 0)
        : code_(code), errnum_(errnum), detail_(detail), message_(std::move(m))
    {
    }
    Code code_ = Code::Ok;
    int errnum_ = 0;
    int detail_ = 0;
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
    T& value() & { return value_; }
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
// The same for one byte: an ASCII letter's upper case, any other byte as it
// is. For text upper-cased in place (a secret key's) or compared.
constexpr char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace talvorin
