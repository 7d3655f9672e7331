#pragma once

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace talvorin::testing {

// Lowers this process's soft limit on open descriptors, which every tool it
// starts inherits, and puts the old one back once destroyed.
class LowFileLimit {
public:
    LowFileLimit() = default;
    LowFileLimit(const LowFileLimit&) = delete;
    LowFileLimit& operator=(const LowFileLimit&) = delete;
    ~LowFileLimit()
    {
        if (lowered_)
            ::setrlimit(RLIMIT_NOFILE, &saved_);
    }

    // Call under ASSERT_NO_FATAL_FAILURE.
    void lower(rlim_t to)
    {
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved_), 0);
        rlimit low = saved_;
        low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, to);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
        lowered_ = true;
    }

private:
    rlimit saved_{};
    bool lowered_ = false;
};

}  // namespace talvorin::testing
