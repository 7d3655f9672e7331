#pragma once

// The age library's failures are the program's Status; the kind of each is
// kept inside it, so that a caller can tell a wrong key from a damaged file
// from a file that is no age file at all. The text beside it says what
// exactly was wrong, in lower case, and never holds a secret; the words the
// user reads are made from both by usertext.h.

#include <string>

#include "common/status.h"

namespace talvorin::age {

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
    // A failure that did not come from this library (a system call's).
    Other,
};

// A failure of `kind`, with the Status code callers outside the library
// decide on: WrongKey for NoMatch and Cancelled, Damaged for Damaged,
// Failed for the rest.
Status failure(Error kind, std::string message);
// No identity opens the stanzas: what Identity::unwrap returns when none is
// for it, as opposed to a stanza for it that is malformed.
Status noMatch(std::string message);

Error kindOf(const Status& s);
template <class T>
Error kindOf(const Result<T>& r)
{
    return kindOf(r.status());
}

const char* errorName(Error e);

}  // namespace talvorin::age
