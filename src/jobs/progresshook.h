#pragma once

#include <cstdint>
#include <functional>

namespace talvorin::jobs {

// Told how far a job that writes a file has come: first 0, then after each
// chunk an increasing count of the bytes written, ending at `total` once
// they are all written.
using ProgressHook = std::function<void(std::uint64_t done, std::uint64_t total)>;

}  // namespace talvorin::jobs
