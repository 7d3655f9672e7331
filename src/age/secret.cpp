#include "age/secret.h"

#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace talvorin::age {

namespace {

// Small secrets (file keys, shared secrets, HKDF outputs) share locked
// blocks, a slot each. sodium_malloc maps, guards and locks pages for every
// allocation, and each of those mapping changes takes the process's address
// space lock and stops every thread's CPU for a TLB flush: a file sealed to a
// recipient makes about ten such keys, which made many small files, sealed
// on several threads, spend most of their time there. Blocks are taken from
// sodium_malloc (guarded and locked as a whole) and kept for the process;
// a slot is wiped as it is given back.
constexpr std::size_t kSlotSize = 64;
constexpr std::size_t kBlockSize = 64 * 1024;

class SlotPool {
public:
    std::uint8_t* take()
    {
        std::lock_guard lock(mutex_);
        if (free_.empty())
            grow();
        std::uint8_t* slot = free_.back();
        free_.pop_back();
        return slot;
    }
    void give(std::uint8_t* slot) noexcept
    {
        sodium_memzero(slot, kSlotSize);
        std::lock_guard lock(mutex_);
        // Never grows here: grow() reserved a place for every slot.
        free_.push_back(slot);
    }

private:
    void grow()
    {
        auto* block = static_cast<std::uint8_t*>(sodium_malloc(kBlockSize));
        if (block == nullptr)
            throw std::bad_alloc();
        free_.reserve(free_.size() + (blocks_ + 1) * (kBlockSize / kSlotSize));
        ++blocks_;
        for (std::size_t at = kBlockSize; at >= kSlotSize; at -= kSlotSize)
            free_.push_back(block + at - kSlotSize);
    }

    std::mutex mutex_;
    std::vector<std::uint8_t*> free_;
    std::size_t blocks_ = 0;
};

// Kept for the process, so that a secret released at its very end (a
// static's) still has its pool.
SlotPool& slots()
{
    static SlotPool* const pool = new SlotPool;
    return *pool;
}

}  // namespace

void initSodium()
{
    // Fails only when the system has no randomness to give: nothing here can go on.
    if (sodium_init() < 0)
        std::abort();
}

Secret::Secret(std::size_t size) : size_(size)
{
    initSodium();
    if (size <= kSlotSize) {
        // Never null, even for an empty secret.
        data_ = slots().take();
        pooled_ = true;
        std::memset(data_, 0, kSlotSize);
        return;
    }
    data_ = static_cast<std::uint8_t*>(sodium_malloc(size));
    if (data_ == nullptr)
        throw std::bad_alloc();
    std::memset(data_, 0, size);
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
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      pooled_(std::exchange(other.pooled_, false))
{
}

Secret& Secret::operator=(Secret&& other) noexcept
{
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        pooled_ = std::exchange(other.pooled_, false);
    }
    return *this;
}

Secret::~Secret()
{
    release();
}

void Secret::release() noexcept
{
    if (data_ == nullptr)
        return;
    // Both wipe before they let the memory go.
    if (pooled_)
        slots().give(data_);
    else
        sodium_free(data_);
    data_ = nullptr;
    size_ = 0;
    pooled_ = false;
}

void Secret::shrink(std::size_t size)
{
    if (size >= size_)
        return;
    sodium_memzero(data_ + size, size_ - size);
    size_ = size;
}

}  // namespace talvorin::age
