#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace talvorin {

// Admission for work that holds much memory for a while (a key derivation
// of scrypt's, up to 4 GiB each): at most `holders` at once, and together at
// most `capacity` bytes, whatever the number of threads asking. A request
// larger than the capacity alone waits until nothing else is held, then runs
// by itself. One object is shared by every thread of a command, or of the
// window's run; it is safe to use from any of them.
class MemoryBudget {
public:
    MemoryBudget(std::uint64_t capacity, unsigned holders);
    // A quarter of this machine's memory.
    static std::uint64_t machineCapacity();
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // What one admission holds until it goes.
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) noexcept;
        ~Lease();
        bool held() const { return budget_ != nullptr; }
        void release();

    private:
        friend class MemoryBudget;
        Lease(MemoryBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
        MemoryBudget* budget_ = nullptr;
        std::uint64_t bytes_ = 0;
    };

    // Waits until `bytes` may be held, then holds them.
    Lease take(std::uint64_t bytes);
    // The same without waiting: a lease that is not held when it must wait.
    Lease tryTake(std::uint64_t bytes);

    std::uint64_t capacity() const { return capacity_; }
    unsigned holders() const { return holders_; }
    // What it has seen so far: the admissions, and the most held at once.
    std::uint64_t admitted() const;
    unsigned mostHeld() const;

private:
    bool admits(std::uint64_t bytes) const;
    Lease hold(std::uint64_t bytes);  // the mutex is held
    void give(std::uint64_t bytes);

    const std::uint64_t capacity_;
    const unsigned holders_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::uint64_t used_ = 0;
    unsigned held_ = 0;
    std::uint64_t admitted_ = 0;
    unsigned mostHeld_ = 0;
};

}  // namespace talvorin
