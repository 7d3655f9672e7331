/*
 * Turns a failed Status into the sentence a user reads and, for decryption, into a new Status that
 * carries it. decryptionFailure() takes its text from decryptionFailureText() and then picks the
 * code by the same kindOf(s), so a new kind needs a place in both switches.
 */
#include "age/usertext.h"

namespace talvorin::age {

namespace {

std::string upper(const std::string& s)
{
    return toUpperAscii(s);
}

}  // namespace

std::string decryptionFailureText(const Status& s, const FailureWords& w)
{
    const std::string subject(w.subject);
    const std::string outcome(w.outcome);
    switch (kindOf(s)) {
    case Error::NoMatch:
        // Tested first, since the next branch would call a passphrase wrong that was never given.
        if (w.passphraseFile && !w.passphraseGiven)
            return "THIS AGE " + subject + " NEEDS A PASSPHRASE. " + outcome;
        if (w.passphraseFile)
            return "WRONG PASSPHRASE. " + outcome;
        return "THIS AGE " + subject + " IS ENCRYPTED TO A RECIPIENT, AND " + std::string(w.noIdentity) + ". " +
               outcome;
    case Error::Cancelled:
        return "NO PASSPHRASE WAS GIVEN. " + outcome;
    case Error::Unsupported:
        return "THIS AGE " + subject + " CANNOT BE READ HERE (" + upper(s.message()) + "). " + outcome;
    case Error::BadKey:
        return upper(s.message()) + ". " + outcome;
    case Error::Other:
        // Keeps the message's own case, while the other branches that quote it put it in capitals.
        return s.message() + ". " + outcome;
    case Error::None:
    case Error::NotAge:
    case Error::Damaged:
        break;
    }
    return "THE AGE " + subject + " WAS CHANGED OR DAMAGED (" + upper(s.message()) + "). " + outcome;
}

Status decryptionFailure(const Status& s, const FailureWords& w)
{
    std::string text = decryptionFailureText(s, w);
    switch (kindOf(s)) {
    case Error::NoMatch:
    case Error::Cancelled:
        return Status::wrongKey(std::move(text));
    case Error::Unsupported:
    case Error::BadKey:
        return Status::error(std::move(text));
    case Error::Other:
        // Built from s itself, where the other cases start a new Status under a code chosen here.
        return s.withText(std::move(text));
    case Error::None:
    case Error::NotAge:
    case Error::Damaged:
        break;
    }
    return Status::damaged(std::move(text));
}

std::string encryptionFailureText(const Status& s, std::string_view outcome)
{
    return upper(s.message()) + ". " + std::string(outcome);
}

}  // namespace talvorin::age
