#include "age/secret.h"

#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace talvorin::age {

void initSodium()
{
    // Fails only when the system has no randomness to give: nothing here can go on.
    if (sodium_init() < 0)
        std::abort();
}

Secret::Secret(std::size_t size) : size_(size)
{
    initSodium();
    // One byte at least, so that data() is never null.
    data_ = static_cast<std::uint8_t*>(sodium_malloc(size == 0 ? 1 : size));
    if (data_ == nullptr)
        throw std::bad_alloc();
    std::memset(data_, 0, size == 0 ? 1 : size);
}

Secret Secret::copyOf(std::span<const std::uint8_t> bytes)
{
    Secret s(bytes.size());
    if (!bytes.empty())
        std::memcpy(s.data_, bytes.data(), bytes.size());
    return s;
}

Secret Secret::copyOf(std::string_view text)
{
    return copyOf(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Secret::Secret(Secret&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
{
}

Secret& Secret::operator=(Secret&& other) noexcept
{
    if (this != &other) {
        if (data_ != nullptr)
            sodium_free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

Secret::~Secret()
{
    // sodium_free wipes before it unmaps.
    if (data_ != nullptr)
        sodium_free(data_);
}

void Secret::shrink(std::size_t size)
{
    if (size >= size_)
        return;
    sodium_memzero(data_ + size, size_ - size);
    size_ = size;
}

}  // namespace talvorin::age
