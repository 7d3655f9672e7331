#include "notepad/core/printcopies.h"

#include <cmath>
#include <string>

namespace talvorin::notepad {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<int> copiesFromText(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    // The longest prefix that reads as a number; strtod would also take
    // hex, "inf" and "nan", which no user means as a count.
    std::string number;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        number += text[i++];
    bool digits = false;
    while (i < text.size() && isDigit(text[i])) {
        number += text[i++];
        digits = true;
    }
    if (i < text.size() && text[i] == '.') {
        number += text[i++];
        while (i < text.size() && isDigit(text[i])) {
            number += text[i++];
            digits = true;
        }
    }
    if (!digits)
        return 0;
    if (i + 1 < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            exponent += text[j++];
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j]))
                exponent += text[j++];
            number += exponent;
        }
    }
    // Rounding to nearest, ties to even, is the default floating-point mode.
    const double rounded = std::nearbyint(std::strtod(number.c_str(), nullptr));
    if (!(rounded >= 0 && rounded <= kMaxCopies))
        return std::nullopt;
    return static_cast<int>(rounded);
}

}  // namespace talvorin::notepad
