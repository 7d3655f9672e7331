#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

namespace talvorin {

// Runs `work` on a thread of its own while the caller keeps calling `yield`
// (every few milliseconds), so that a window stays alive through a slow step
// such as a key derivation; returns what `work` returned. Without a yield,
// `work` simply runs here.
template <class Work>
auto runAside(const std::function<void()>& yield, Work work) -> decltype(work())
{
    if (!yield)
        return work();
    std::optional<decltype(work())> result;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result.emplace(work());
        done.store(true, std::memory_order_release);
    });
    while (!done.load(std::memory_order_acquire)) {
        yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    worker.join();
    return std::move(*result);
}

}  // namespace talvorin
