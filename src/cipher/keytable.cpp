/*
 * Turns a password into the table of a key-table mode and judges whether that table may encrypt.
 * buildKeyTable() fills the entries with running sums of the password's codes, and
 * encryptionRefusal() first looks for a table of zeros, then replays the running key over a sample
 * to see how much a single shift would give back.
 */
#include "cipher/keytable.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "common/securezero.h"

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

std::size_t KeyTable::mostCommonShiftPositions() const
{
    // The running key exactly as the transform walks it over one buffer.
    const int m = params.modulus;
    const int r = params.range();
    std::array<std::size_t, 256> count{};
    int k = entries[kTableSize - 1];
    for (std::size_t i = 1; i <= kShiftSample; ++i) {
        ++count[static_cast<std::size_t>((k % r + r) % r)];
        // The index runs over entries 0 to 500; entry 501 serves only as the seed.
        k += entries[i % (kTableSize - 1)];
        // A key equal to the modulus stays, so text mode has keys 0 to 94, as many as its 95
        // codes.
        if (k > m)
            k -= m;
    }
    std::size_t best = 0;
    for (int d = 0; d < r; ++d) {
        // The neighbours wrap around the range: for shift 0 they are r - 1 and 1.
        const std::size_t near = count[static_cast<std::size_t>((d + r - 1) % r)] +
                                 count[static_cast<std::size_t>(d)] + count[static_cast<std::size_t>((d + 1) % r)];
        best = std::max(best, near);
    }
    // The key's values, left on the stack, say much of it.
    secureZero(count);
    return best;
}

std::string passwordBarelyChanges(std::size_t percent)
{
    return "THIS PASSWORD BARELY CHANGES THE TEXT IN THIS MODE: ITS KEY TAKES ONLY A FEW SHIFTS, SO ONE SHIFT "
           "BRINGS BACK " + std::to_string(percent) + "% OF THE CHARACTERS. PLEASE USE ANOTHER PASSWORD.";
}

std::string KeyTable::encryptionRefusal() const
{
    if (changesNothing())
        return kPasswordChangesNothing;
    const std::size_t near = mostCommonShiftPositions();
    // 22% of 32000 is 7040 positions: 7040 still passes, 7041 is refused.
    if (near * 100 <= kReadableSharePercent * kShiftSample)
        return {};
    return passwordBarelyChanges((near * 100 + kShiftSample / 2) / kShiftSample);
}

KeyTable buildKeyTable(std::span<const std::uint8_t> password, Mode mode)
{
    KeyTable t;
    t.mode = mode;
    t.params = paramsFor(mode);
    const std::size_t len = password.size() < kMaxPasswordLength ? password.size() : kMaxPasswordLength;
    // The table stays all zeros, which changesNothing() reports.
    if (len == 0)
        return t;

    // Each pass starts one character later (the working copy is rotated left
    // once per pass) while the running sum carries on.
    const int m = t.params.modulus;
    int sum = 0;
    std::size_t n = 1;
    for (std::size_t pass = 0; n < kTableSize; ++pass) {
        for (std::size_t j = 0; j < len && n < kTableSize; ++j) {
            // In text mode "AB" (65, 66) gives 65, then 131 % 94 = 37; the next pass starts at B
            // and gives 9, then 74.
            sum = (sum + password[(pass + j) % len]) % m;
            t.entries[n++] = static_cast<std::int16_t>(sum);
        }
    }
    return t;
}

}  // namespace talvorin::cipher
