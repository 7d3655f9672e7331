/*
 * Wipes memory through explicit_bzero; a null pointer or zero size does nothing.
 */
#include "common/securezero.h"

#include <string.h>

namespace talvorin {

void secureZero(void* data, std::size_t size) noexcept
{
    if (data != nullptr && size != 0)
        explicit_bzero(data, size);
}

}  // namespace talvorin
