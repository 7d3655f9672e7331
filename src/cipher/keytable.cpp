#include "cipher/keytable.h"

#include <stdexcept>
#include <string>

namespace talvorin::cipher {

ModeParams paramsFor(Mode mode)
{
    if (const LegacyMode* m = legacyMode(mode))
        return m->params;
    throw std::invalid_argument("no key table for mode " + std::to_string(static_cast<int>(mode)));
}

bool KeyTable::changesNothing() const
{
    for (std::int16_t e : entries)
        if (e != 0)
            return false;
    return true;
}

KeyTable buildKeyTable(std::span<const std::uint8_t> password, Mode mode)
{
    KeyTable t;
    t.mode = mode;
    t.params = paramsFor(mode);
    const std::size_t len = password.size() < kMaxPasswordLength ? password.size() : kMaxPasswordLength;
    if (len == 0)
        return t;

    // Each pass starts one character later (the working copy is rotated left
    // once per pass) while the running sum carries on.
    const int m = t.params.modulus;
    int sum = 0;
    std::size_t n = 1;
    for (std::size_t pass = 0; n < kTableSize; ++pass) {
        for (std::size_t j = 0; j < len && n < kTableSize; ++j) {
            sum = (sum + password[(pass + j) % len]) % m;
            t.entries[n++] = static_cast<std::int16_t>(sum);
        }
    }
    return t;
}

}  // namespace talvorin::cipher
