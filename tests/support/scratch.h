/*
 * Gives tests a temporary directory that lasts as long as one object, and helpers that move whole
 * files and byte strings to and from disk. The helpers take any path and don't depend on
 * ScratchDir. The stream-based ones don't throw on a file error: reading a file that can't be
 * opened gives an empty result.
 */
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace talvorin::testing {

using Bytes = std::vector<std::uint8_t>;

// A fresh directory for one test, removed with everything in it.
class ScratchDir {
public:
    explicit ScratchDir(const char* prefix = "talvorin")
    {
        // mkdtemp overwrites the six X's in place, so it needs a writable string; if it fails,
        // path_ stays empty.
        std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (::mkdtemp(tmpl.data()) != nullptr)
            path_ = tmpl;
    }
    ~ScratchDir()
    {
        // With an error_code, a failed removal doesn't throw a filesystem_error out of the
        // destructor.
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the same directory a second time, perhaps while the other is still in
    // use.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline Bytes readBytes(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline std::string readString(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const std::filesystem::path& p, std::string_view data)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline void writeBytes(const std::filesystem::path& p, const Bytes& data)
{
    writeBytes(p, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

// The names in a directory, sorted.
inline std::vector<std::string> entriesOf(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // directory_iterator promises no order, so sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// The same n and seed give the same bytes; each is the low 8 bits of one draw, so 0x12345678 gives
// 0x78.
inline Bytes randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<std::uint8_t>(gen());
    return b;
}

}  // namespace talvorin::testing
