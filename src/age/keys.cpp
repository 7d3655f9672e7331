/*
 * Asks identities in order; the first result that is not NoMatch, a key or a failure, ends the
 * search.
 */
#include "age/keys.h"

namespace talvorin::age {

Result<Secret> unwrapFileKey(std::span<const std::shared_ptr<const Identity>> identities,
                             std::span<const Stanza> stanzas)
{
    for (const auto& id : identities) {
        auto key = id->unwrap(stanzas);
        if (key || kindOf(key) != Error::NoMatch)
            return key;
    }
    return noMatch("no identity matches the file");
}

}  // namespace talvorin::age
