// The readers of key text a user hands over: recipients (one, or a
// recipients file) and identity files (age identities, SSH private keys,
// identity files sealed with a passphrase).
//
// Input: the text. Checked: nothing reads out of bounds or leaks; a text
// that holds a secret key is never taken as a recipient, and its message
// does not repeat it; every recipient read writes back as text that reads
// as the same recipient; every identity read opens what is sealed to the
// recipient it names. No passphrase is ever given, so a protected file
// is refused without any key derivation.

#include <cstdint>
#include <string>
#include <string_view>

#include "age/age.h"
#include "age/identityfile.h"
#include "age/recipients.h"
#include "check.h"

using namespace talvorin;
using namespace talvorin::age;

namespace {

void checkRecipients(std::string_view text)
{
    auto one = parseRecipient(text);
    if (looksLikeSecretKey(text)) {
        // Refused with words of its own, none of the text's.
        FUZZ_CHECK(!one && one.message() == "this is a secret key, not a recipient; give its public key");
    }
    auto all = parseRecipientsFile(text);
    if (!all)
        return;
    for (const auto& r : all.value()) {
        auto again = parseRecipient(r->describe());
        FUZZ_CHECK(again && again.value()->describe() == r->describe());
    }
}

void checkIdentities(std::string_view text)
{
    int asked = 0;
    auto ids = identitiesFromText(Secret::copyOf(text), "fuzz", [&](const PassphraseRequest&) {
        ++asked;
        return std::optional<Secret>();
    });
    FUZZ_CHECK(asked <= 1);
    if (!ids)
        return;
    FUZZ_CHECK(asked == 0);
    const std::uint8_t plain[] = {'k', 'e', 'y'};
    for (const auto& id : ids.value()) {
        auto r = parseRecipient(id->recipientText());
        FUZZ_CHECK(r);
        auto sealed = encryptBuffer(plain, RecipientList{r.value()});
        if (!sealed)
            continue;  // a point that is not a usable key
        auto opened = decryptBuffer(sealed.value(), IdentityList{id}, {});
        FUZZ_CHECK(opened && opened.value() == std::vector<std::uint8_t>(plain, plain + 3));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkRecipients(text);
    checkIdentities(text);
    return 0;
}
