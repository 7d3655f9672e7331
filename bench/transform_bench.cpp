// Throughput of the character transform over whole blocks, both modes and
// directions, in bytes per second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "cipher/keytable.h"
#include "cipher/transform.h"

using namespace talvorin::cipher;

namespace {

// Times the transform of `data` with `table`, reporting bytes per second.
void timeTransform(benchmark::State& state, const KeyTable& table, std::vector<std::uint8_t>& data,
                   Direction direction, std::string label)
{
    for (auto _ : state) {
        KeyStream ks(table);
        ks.transformBlocks(data, direction);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
    state.SetLabel(label + (direction == Direction::Encrypt ? "/encrypt" : "/decrypt"));
}

void BM_TransformBlocks(benchmark::State& state)
{
    const auto mode = static_cast<Mode>(state.range(0));
    const auto direction = static_cast<Direction>(state.range(1));
    const auto size = static_cast<std::size_t>(state.range(2));

    constexpr std::string_view pw = "a benchmark password";
    const std::vector<std::uint8_t> codes(pw.begin(), pw.end());
    const KeyTable table = buildKeyTable(codes, mode);

    // Random bytes: text mode then skips about 63% of them, as with binary data.
    std::mt19937 rng(42);
    std::vector<std::uint8_t> data(size);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(rng());

    timeTransform(state, table, data, direction, mode == Mode::Text ? "text" : "full");
}

// Printable text only: every byte is shifted in text mode too.
void BM_TransformPrintableText(benchmark::State& state)
{
    const auto direction = static_cast<Direction>(state.range(0));
    const auto size = static_cast<std::size_t>(state.range(1));
    const std::vector<std::uint8_t> codes = {'p', 'w'};
    const KeyTable table = buildKeyTable(codes, Mode::Text);
    std::mt19937 rng(7);
    std::vector<std::uint8_t> data(size);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(32 + rng() % 95);
    timeTransform(state, table, data, direction, "text printable");
}

constexpr int kText = static_cast<int>(Mode::Text);
constexpr int kFull = static_cast<int>(Mode::Full);
constexpr int kEnc = static_cast<int>(Direction::Encrypt);
constexpr int kDec = static_cast<int>(Direction::Decrypt);

}  // namespace

BENCHMARK(BM_TransformBlocks)
    ->ArgNames({"mode", "dir", "bytes"})
    ->ArgsProduct({{kText, kFull}, {kEnc, kDec}, {32000, 1 << 20}});
BENCHMARK(BM_TransformPrintableText)->ArgNames({"dir", "bytes"})->ArgsProduct({{kEnc, kDec}, {32000, 1 << 20}});

BENCHMARK_MAIN();
