#pragma once

#include <optional>
#include <string_view>

namespace talvorin::notepad {

inline constexpr int kMaxCopies = 32767;

// The number of copies the print dialog's copy box asks for: the number
// written at the start of `text`, leading blanks skipped, with an optional
// sign, decimals and exponent. A text that does not begin with a number
// gives 0. A fraction is rounded to the nearest integer, a half to the even
// neighbour (2.5 gives 2, 3.5 gives 4). Nothing when the rounded number is
// outside 0..kMaxCopies: the caller prints nothing and says why.
std::optional<int> copiesFromText(std::string_view text);

}  // namespace talvorin::notepad
