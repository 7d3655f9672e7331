#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace talvorin::age {

// A buffer for key material and passphrases, in memory locked against
// swapping where the system allows, and wiped when released. A large one is
// sodium_malloc'd on its own, between guard pages; a key's size or less takes
// a slot of a locked block the small ones share (see secret.cpp). Move-only.
class Secret {
public:
    Secret() = default;
    explicit Secret(std::size_t size);
    static Secret copyOf(std::span<const std::uint8_t> bytes);
    static Secret copyOf(std::string_view text);
    Secret(Secret&& other) noexcept;
    Secret& operator=(Secret&& other) noexcept;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret();

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::span<std::uint8_t> bytes() { return {data_, size_}; }
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    std::string_view view() const { return {reinterpret_cast<const char*>(data_), size_}; }

    // Shortens the visible size (the tail is wiped); for text built in place.
    void shrink(std::size_t size);

private:
    void release() noexcept;

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool pooled_ = false;  // a slot of the shared blocks, not an allocation of its own
};

// libsodium's one-time setup; cheap after the first call, safe from any thread.
void initSodium();

}  // namespace talvorin::age
