// The cost of CPU sharing: the same file job with no hook and with the
// window's hook, which runs the Qt event loop once per 32000-byte block.
//
//   build/bench/sharecpu_bench [--benchmark_repetitions=5 --benchmark_min_time=2]

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cipher/keytable.h"
#include "jobs/filejob.h"

namespace fs = std::filesystem;
using namespace talvorin;

namespace {

// 64 MiB, or 67108864 bytes. It is a multiple of 8, so the fill loop below leaves no tail of zero
// bytes.
constexpr std::size_t kFileSize = 64u << 20;

bool writeRandomFile(const fs::path& file)
{
    std::vector<std::uint8_t> data(kFileSize);
    // The fixed seed gives both benchmarks, and every launch, the same data.
    std::mt19937_64 gen(42);
    for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
        const std::uint64_t v = gen();
        for (int b = 0; b < 8; ++b)
            data[i + b] = static_cast<std::uint8_t>(v >> (8 * b));
    }
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // One write has to take the whole buffer: a short count is reported as failure, just like -1.
    const bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    // Close comes first in the condition so that the descriptor is released even after a failed
    // write.
    return ::close(fd) == 0 && ok;
}

// Encrypts the file and decrypts it back, so every iteration starts alike.
void runJobs(benchmark::State& state, const fs::path& file, const cipher::KeyTable& table, bool sharing)
{
    jobs::FileJob job;
    job.file = file;
    // The key is made before the timed loop, so preparing the table is not part of the rate.
    job.key = talvorin::jobs::keyFromTable(talvorin::cipher::prepareTable(table));
    // processEvents needs the application object, which main creates before any benchmark runs.
    if (sharing)
        job.yield = [] { QCoreApplication::processEvents(); };
    for (auto _ : state) {
        for (auto d : {cipher::Direction::Encrypt, cipher::Direction::Decrypt}) {
            job.direction = d;
            // Returning here skips SetBytesProcessed, so a failed run reports no rate.
            if (Status s = jobs::runFileJob(job); !s) {
                state.SkipWithError(s.message().c_str());
                return;
            }
        }
    }
    // Each iteration passes over the file twice, hence the 2: 10 iterations count as 1342177280
    // bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * static_cast<std::int64_t>(kFileSize));
}

// Shows the runs as usual and keeps each benchmark's rate for the closing ratio.
class RateReporter : public benchmark::ConsoleReporter {
public:
    // Colour is for terminals only; redirected output stays free of escape codes.
    RateReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            const auto it = r.counters.find("bytes_per_second");
            // With repetitions the mean comes last and is the one kept.
            const bool usable = r.run_type == Run::RT_Iteration || r.aggregate_name == "mean";
            // The key is the bare function name, without the "/real_time" suffix that UseRealTime
            // adds to the printed name, so main can look up "FileJob/plain".
            if (it != r.counters.end() && !r.error_occurred && usable)
                rates[r.run_name.function_name] = it->second.value;
        }
    }
    std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv)
{
    // Qt is shown only the program name, leaving the flags to the benchmark library.
    // QCoreApplication keeps a reference to this count, so it must outlive app.
    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    std::string tmpl = (fs::temp_directory_path() / "talvorin-sharecpu-XXXXXX").string();
    // mkdtemp replaces the X's in place, so dir may be taken from tmpl only afterwards.
    if (::mkdtemp(tmpl.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = tmpl;
    const fs::path file = dir / "data.bin";
    if (!writeRandomFile(file)) {
        std::perror("writing the test file");
        fs::remove_all(dir);
        return 1;
    }
    const std::vector<std::uint8_t> password = {'s', 'h', 'a', 'r', 'e'};
    const cipher::KeyTable table = cipher::buildKeyTable(password, cipher::Mode::Full);

    // The lambdas hold file and table by reference; both live in main until the runs are over.
    // Real time is used so that the rate reflects elapsed time, including any waiting.
    benchmark::RegisterBenchmark("FileJob/plain", [&](benchmark::State& s) { runJobs(s, file, table, false); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("FileJob/sharing", [&](benchmark::State& s) { runJobs(s, file, table, true); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    fs::remove_all(dir);

    const auto plain = reporter.rates.find("FileJob/plain");
    const auto sharing = reporter.rates.find("FileJob/sharing");
    // A benchmark that was filtered out or failed has no rate, and then no ratio is printed. With
    // plain at 2000 MB/s and sharing at 1900, the ratio is 0.950.
    if (plain != reporter.rates.end() && sharing != reporter.rates.end() && plain->second > 0)
        std::printf("sharing/plain throughput ratio: %.3f (plain %.1f MB/s, sharing %.1f MB/s)\n",
                    sharing->second / plain->second, plain->second / 1e6, sharing->second / 1e6);
    return 0;
}
