#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include "common/workers.h"

namespace talvorin {

// Runs `work` on a thread of its own while the caller keeps calling `yield`
// (every few milliseconds), so that a window stays alive through a slow step
// such as a key derivation; returns what `work` returned, or throws what it
// threw. Without a yield, `work` simply runs here.
template <class Work>
auto runAside(const std::function<void()>& yield, Work work) -> decltype(work())
{
    if (!yield)
        return work();
    std::optional<decltype(work())> result;
    std::atomic<bool> done{false};
    Workers aside;
    const bool started = aside.tryStart([&] {
        struct Done {
            std::atomic<bool>& flag;
            ~Done() { flag.store(true, std::memory_order_release); }
        } mark{done};
        result.emplace(work());
    });
    if (!started)
        return work();  // no thread to give: the window waits instead
    while (!done.load(std::memory_order_acquire)) {
        yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    aside.join();
    return std::move(*result);
}

}  // namespace talvorin
