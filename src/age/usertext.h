#pragma once

// The words a user reads when age fails, for a file or a text, in the window
// or on the terminal: made here alone from the failure's kind and detail, so
// that every front end says the same thing the same way.

#include <string>
#include <string_view>

#include "age/error.h"

namespace talvorin::age {

struct FailureWords {
    // What failed: "FILE" ("THIS AGE FILE ...") or "TEXT".
    std::string_view subject;
    // How "ENCRYPTED TO A RECIPIENT, AND ..." ends where no identity opens
    // it: "NO AGE IDENTITY GIVEN MATCHES IT", with the front end's hint.
    std::string_view noIdentity;
    // What became of the input: "THE FILE IS LEFT AS IT IS."
    std::string_view outcome;
    // The input was a passphrase file, and whether a passphrase was given.
    bool passphraseFile = false;
    bool passphraseGiven = true;
};

// A failed decryption (s is not ok).
std::string decryptionFailureText(const Status& s, const FailureWords& words);
// The same text under the Status code the caller decides on: WrongKey for
// a wrong or missing key, Failed for what cannot be read here or a bad
// key, Damaged for the rest.
Status decryptionFailure(const Status& s, const FailureWords& words);

// A failed encryption: its reason, then `outcome`.
std::string encryptionFailureText(const Status& s, std::string_view outcome);

}  // namespace talvorin::age
