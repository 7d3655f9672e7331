#pragma once

#include <string>
#include <string_view>

namespace talvorin::textcrypt {

// Text read as bytes that may or may not be UTF-8 (a pipe, a file): every
// well-formed UTF-8 sequence becomes its code point, and every other byte b
// becomes the lone surrogate U+DC00 + b, which no decoded text can hold
// otherwise. Encoding turns those back into their bytes, so for every byte
// string encodeLenientUtf8(decodeLenientUtf8(s)) == s.
std::u32string decodeLenientUtf8(std::string_view bytes);

// The inverse of decodeLenientUtf8. Code points no UTF-8 can hold (other
// surrogates, values above U+10FFFF) are written as U+FFFD.
std::string encodeLenientUtf8(std::u32string_view text);

}  // namespace talvorin::textcrypt
