#pragma once

#include <cstddef>
#include <iterator>

namespace talvorin {

// Overwrites memory with zeros in a way the compiler may not drop, for
// secrets about to be released. Every password buffer goes through here.
void secureZero(void* data, std::size_t size) noexcept;

// The whole contents of a contiguous container (vector, array, string).
template <class Container>
void secureZero(Container& c) noexcept
{
    if (std::size(c) != 0)
        secureZero(std::data(c), std::size(c) * sizeof(*std::data(c)));
}

}  // namespace talvorin
