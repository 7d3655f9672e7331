// Throughput of the character transform on the file job's 256000-byte chunk,
// both modes and directions, at every instruction-set level this processor
// runs, against memcpy of a buffer of the same size in the same run. Prints
// each case's ratio to memcpy at the end.
//
// Text mode gets a fresh block every iteration (outside the timing), so no
// predictor can learn the data.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cipher/keytable.h"
#include "cipher/transform.h"

using namespace talvorin::cipher;

namespace {

constexpr std::size_t kChunk = 256000;

enum Data { TextRandom, TextPrintable, Full };
constexpr const char* kDataNames[] = {"text random", "text printable", "full"};
constexpr const char* kLevelNames[] = {"scalar", "sse2", "avx2", "avx512"};

// Cheap fill so refilling stays far below the time measured.
struct XorShift {
    std::uint64_t s;
    std::uint64_t next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
};

void fill(std::vector<std::uint8_t>& data, Data kind, XorShift& rng)
{
    for (std::size_t i = 0; i < data.size(); i += 8) {
        std::uint64_t v = rng.next();
        for (std::size_t b = 0; b < 8 && i + b < data.size(); ++b, v >>= 8)
            data[i + b] = kind == TextPrintable ? static_cast<std::uint8_t>(32 + (v & 0xFF) % 95)
                                                : static_cast<std::uint8_t>(v);
    }
}

void BM_Memcpy(benchmark::State& state)
{
    std::vector<std::uint8_t> from(kChunk, 1), to(kChunk);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kChunk);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}

void BM_Transform(benchmark::State& state)
{
    const auto kind = static_cast<Data>(state.range(0));
    const auto direction = static_cast<Direction>(state.range(1));
    const auto level = static_cast<SimdLevel>(state.range(2));
    if (!simdLevelSupported(level)) {
        state.SkipWithError("level not supported here");
        return;
    }
    constexpr std::string_view pw = "a benchmark password";
    const std::vector<std::uint8_t> codes(pw.begin(), pw.end());
    // Once per command, as the jobs do.
    const auto table = prepareTable(buildKeyTable(codes, kind == Full ? Mode::Full : Mode::Text));

    XorShift rng{0x9E3779B97F4A7C15ull};
    std::vector<std::uint8_t> data(kChunk);
    fill(data, kind, rng);
    for (auto _ : state) {
        if (kind != Full) {
            state.PauseTiming();
            fill(data, kind, rng);
            state.ResumeTiming();
        }
        KeyStream ks(table, level);
        ks.transformBlocks(data, direction);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
    state.SetLabel(std::string(kDataNames[kind]) + (direction == Direction::Encrypt ? "/encrypt/" : "/decrypt/") +
                   kLevelNames[static_cast<int>(level)]);
}

// What a key stream made straight from a table costs on top: a file job
// that does not share one prepared table pays it once per file.
void BM_PrepareTable(benchmark::State& state)
{
    const std::vector<std::uint8_t> codes = {'p', 'w', '!'};
    const KeyTable table = buildKeyTable(codes, static_cast<Mode>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(prepareTable(table));
    state.SetLabel(state.range(0) == static_cast<int>(Mode::Text) ? "text" : "full");
}

// The console table, then each case against memcpy.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // With --benchmark_repetitions the median comes after the runs.
            if (r.error_occurred || (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median"))
                continue;
            const auto it = r.counters.find("bytes_per_second");
            if (it == r.counters.end())
                continue;
            if (r.run_name.function_name == "BM_Memcpy")
                memcpyRate_ = it->second.value;
            else
                rates_[r.report_label] = it->second.value;
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (memcpyRate_ <= 0)
            return;
        std::printf("\nmemcpy of %zu bytes: %.1f GB/s\n", kChunk, memcpyRate_ / 1e9);
        std::printf("%-36s %9s %9s\n", "transform of the same size", "GB/s", "x memcpy");
        for (const auto& [label, rate] : rates_)
            std::printf("%-36s %9.2f %9.3f\n", label.c_str(), rate / 1e9, rate / memcpyRate_);
        std::printf("goals: full >= 0.7 x memcpy; text >= 4 GB/s, random and printable alike\n");
    }

private:
    double memcpyRate_ = 0;
    std::map<std::string, double> rates_;
};

}  // namespace

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_PrepareTable)->ArgName("mode")->Arg(static_cast<int>(Mode::Text))->Arg(static_cast<int>(Mode::Full));
BENCHMARK(BM_Transform)
    ->ArgNames({"data", "dir", "level"})
    ->ArgsProduct({{TextRandom, TextPrintable, Full},
                   {static_cast<int>(Direction::Encrypt), static_cast<int>(Direction::Decrypt)},
                   {static_cast<int>(SimdLevel::Scalar), static_cast<int>(SimdLevel::Sse2),
                    static_cast<int>(SimdLevel::Avx2), static_cast<int>(SimdLevel::Avx512)}});

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
