/*
 * Makes threads reserve bytes before heavy work, blocking or turning away those that do not fit.
 * take and tryTake ask admits under the mutex, then hold records the share and wraps it in a
 * Lease; when the lease ends, give subtracts the share and wakes the waiters. A lease keeps a bare
 * pointer to its budget, so the budget must outlive it.
 */
#include "common/memorybudget.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

namespace talvorin {

MemoryBudget::MemoryBudget(std::uint64_t capacity, unsigned holders)
    : capacity_(capacity), holders_(std::max(holders, 1u))
{
}

std::uint64_t MemoryBudget::machineCapacity()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // Unknown: as little as the smallest machine it runs on, so that work
    // that does not fit goes one at a time.
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 4;
}

bool MemoryBudget::admits(std::uint64_t bytes) const
{
    if (held_ == 0)
        return true;
    // Subtracting only after `bytes <= capacity_` keeps the unsigned arithmetic from wrapping, as
    // adding to used_ might. With capacity 100 and 60 used, 40 fits and 41 does not; while a lone
    // 150 is held, nothing else fits.
    return held_ < holders_ && bytes <= capacity_ && used_ <= capacity_ - bytes;
}

MemoryBudget::Lease MemoryBudget::take(std::uint64_t bytes)
{
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return admits(bytes); });
    return hold(bytes);
}

MemoryBudget::Lease MemoryBudget::tryTake(std::uint64_t bytes)
{
    std::lock_guard lock(mutex_);
    if (!admits(bytes))
        return Lease();
    return hold(bytes);
}

MemoryBudget::Lease MemoryBudget::hold(std::uint64_t bytes)
{
    used_ += bytes;
    ++held_;
    ++admitted_;
    mostHeld_ = std::max(mostHeld_, held_);
    return Lease(this, bytes);
}

std::uint64_t MemoryBudget::admitted() const
{
    std::lock_guard lock(mutex_);
    return admitted_;
}

unsigned MemoryBudget::mostHeld() const
{
    std::lock_guard lock(mutex_);
    return mostHeld_;
}

void MemoryBudget::give(std::uint64_t bytes)
{
    {
        std::lock_guard lock(mutex_);
        used_ -= bytes;
        --held_;
    }
    // Any waiter may fit now, a small one beside others or a large one alone.
    freed_.notify_all();
}

MemoryBudget::Lease::Lease(Lease&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0))
{
}

MemoryBudget::Lease& MemoryBudget::Lease::operator=(Lease&& other) noexcept
{
    if (this != &other) {
        release();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

MemoryBudget::Lease::~Lease()
{
    release();
}

void MemoryBudget::Lease::release()
{
    // Clearing the pointer makes a second release, or the destructor after one, do nothing.
    if (budget_ != nullptr)
        std::exchange(budget_, nullptr)->give(std::exchange(bytes_, 0));
}

}  // namespace talvorin
