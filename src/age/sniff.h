#pragma once

// Telling an age file from any other by its first bytes, and what it needs
// to be opened.

#include <cstdint>
#include <filesystem>
#include <span>
#include <sys/types.h>
#include <vector>

#include "common/status.h"

namespace talvorin::age {

// What a file's first bytes claim it is: the binary version prefix, or the
// armor's begin line after optional whitespace. Give it the first 4 KiB (or
// the whole file if shorter); the decision needs no more. Only the reader
// that follows judges the rest; to tell an age file from another, see
// sniffFormat.
enum class Format { NotAge, Binary, Armored };
Format detectFormat(std::span<const std::uint8_t> start);
constexpr std::size_t kDetectSize = 4096;

// The binary form of a whole age file in memory: `file` itself, or its
// armor taken off into `storage`, which the result then points into.
// NotAge for bytes that are neither; the armor's own error for bad armor.
Result<std::span<const std::uint8_t>> binaryForm(std::span<const std::uint8_t> file,
                                                  std::vector<std::uint8_t>& storage);

// What a file's first bytes say it is. NotAge unless they are the start of
// an age file whose header parses as far as they go: the version line, then
// stanzas, each line as the format writes it (through the armor, for an
// armored file). `whole`: the bytes are the whole file, so a header that
// has not ended is no header. The file format's recognition asks it.
Format sniffFormat(std::span<const std::uint8_t> start, bool whole);

// What the age file at `path` (binary or armored) is opened with, from its
// header alone: a passphrase (its one stanza is scrypt) or identities;
// Unreadable for a file that cannot be read or has no readable header
// (its decryption then says why).
enum class KeyKind { Unreadable, Passphrase, Identity };
KeyKind keyKindOf(const std::filesystem::path& path);
// The same of the `length` bytes from `base` of a file already open.
KeyKind keyKindOf(int fd, off_t base, std::uint64_t length);
// The same of a whole file (or armored text) in memory.
KeyKind keyKindOf(std::span<const std::uint8_t> file);

}  // namespace talvorin::age
