#pragma once

#include <span>

#include "cipher/keytable.h"
#include "cipher/trailer.h"
#include "cipher/transform.h"
#include "support/scratch.h"

namespace talvorin::testing {

// What an encrypted file must hold: the whole content through one key
// stream with the file's block cutting, then the mode's trailer.
inline Bytes encryptedForm(Bytes plain, const cipher::KeyTable& table)
{
    cipher::KeyStream(table).transformBlocks(plain, cipher::Direction::Encrypt);
    const auto t = cipher::trailerFor(table.mode);
    plain.insert(plain.end(), t.begin(), t.end());
    return plain;
}

inline Bytes encryptedForm(Bytes plain, std::span<const std::uint8_t> password, cipher::Mode mode)
{
    return encryptedForm(std::move(plain), cipher::buildKeyTable(password, mode));
}

}  // namespace talvorin::testing
