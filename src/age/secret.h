#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace talvorin::age {

// A buffer for key material and passphrases: sodium_malloc'd (guard pages,
// locked against swapping where the system allows) and wiped when released.
// Move-only.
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
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// libsodium's one-time setup; cheap after the first call, safe from any thread.
void initSodium();

}  // namespace talvorin::age
