// The per-file durable floor the batched file commands are measured
// against: each file rewritten the plain careful way, one after another -
// read it, write a temp file beside it, fsync the temp, rename it over the
// file, fsync the directory.
//
//   talvorin_durable_floor FILE...
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool rewrite(const std::string& file)
{
    const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    std::vector<char> data;
    char buf[65536];
    for (ssize_t n; (n = ::read(in, buf, sizeof buf)) != 0;) {
        if (n < 0) {
            ::close(in);
            return false;
        }
        data.insert(data.end(), buf, buf + n);
    }
    ::close(in);
    const std::size_t slash = file.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : file.substr(0, slash + 1);
    const std::string temp = dir + "/floor.tmp";
    const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0)
        return false;
    bool ok = ::write(out, data.data(), data.size()) == static_cast<ssize_t>(data.size()) && ::fsync(out) == 0;
    ok = ::close(out) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), file.c_str()) != 0)
        return false;
    const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0)
        return false;
    ok = ::fsync(d) == 0;
    ::close(d);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (!rewrite(argv[i])) {
            std::perror(argv[i]);
            return 1;
        }
    }
    return 0;
}
