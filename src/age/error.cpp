/*
 * Packs an age error kind into the program's Status as its detail number, beside a coarser code,
 * and reads the kind back out.
 */
#include "age/error.h"

namespace talvorin::age {

Status failure(Error kind, std::string message)
{
    Status::Code code = Status::Code::Failed;
    // A cancelled prompt shares the code of a wrong key; only the detail tells the two apart.
    if (kind == Error::NoMatch || kind == Error::Cancelled)
        code = Status::Code::WrongKey;
    else if (kind == Error::Damaged)
        code = Status::Code::Damaged;
    return Status::withDetail(code, static_cast<int>(kind), std::move(message));
}

Status noMatch(std::string message)
{
    return failure(Error::NoMatch, std::move(message));
}

Error kindOf(const Status& s)
{
    if (s.isOk())
        return Error::None;
    // None is left out of the range, so a failure never reads back as success. A detail outside
    // the range falls back to the coarser code below.
    if (s.detail() > static_cast<int>(Error::None) && s.detail() <= static_cast<int>(Error::Other))
        return static_cast<Error>(s.detail());
    switch (s.code()) {
    case Status::Code::WrongKey: return Error::NoMatch;
    case Status::Code::Damaged: return Error::Damaged;
    default: return Error::Other;
    }
}

const char* errorName(Error e)
{
    switch (e) {
    case Error::None: return "none";
    case Error::NotAge: return "not age";
    case Error::NoMatch: return "no match";
    case Error::Damaged: return "damaged";
    case Error::Unsupported: return "unsupported";
    case Error::BadKey: return "bad key";
    case Error::Cancelled: return "cancelled";
    case Error::Other: return "other";
    }
    // Reached only by a value outside the enum, such as one cast from an integer.
    return "?";
}

}  // namespace talvorin::age
