#include "common/status.h"

#include <cstring>

namespace talvorin {

Status Status::system(int errnum)
{
    return Status(Code::System, errnum, systemErrorText(errnum));
}

Status Status::prefixed(const std::string& prefix) const
{
    if (isOk())
        return *this;
    return Status(code_, errnum_, prefix + ": " + message_, detail_);
}

std::string toUpperAscii(std::string s)
{
    for (char& c : s)
        c = upperAscii(c);
    return s;
}

std::string systemErrorText(int errnum)
{
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
    const char* text = strerror_r(errnum, buf, sizeof buf);
    // Copied into a string here, while buf still exists.
    return toUpperAscii(text ? text : "UNKNOWN ERROR");
}

}  // namespace talvorin
