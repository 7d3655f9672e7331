#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace talvorin::testing {

// For the disk tools the mount helpers drive (losetup, mkfs, mount): whether
// `cmd` succeeded, its output hidden.
inline bool runQuietly(const std::string& cmd)
{
    return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}

// What `cmd` printed, trailing blanks and newlines cut; empty when it failed.
inline std::string outputOf(const std::string& cmd)
{
    std::string out;
    if (FILE* p = ::popen((cmd + " 2>/dev/null").c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        if (::pclose(p) != 0)
            out.clear();
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

}  // namespace talvorin::testing
