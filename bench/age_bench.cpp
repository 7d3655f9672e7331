// Throughput of the age payload on one core: sealing and opening 64 KiB
// chunks through the streaming encoder and decoder, and one chunk alone (the
// unit a thread would take). Google Benchmark prints each as bytes/second.
//   build/bench/age_bench --benchmark_min_time=1

#include <benchmark/benchmark.h>

#include <sodium.h>

#include <cstdint>
#include <vector>

#include "age/age.h"

using namespace talvorin::age;

namespace {

constexpr std::size_t kBlock = 4 << 20;  // what a reader thread might hand over

Secret key()
{
    const std::uint8_t fileKey[16] = {1}, nonce[16] = {2};
    return payloadKey(fileKey, nonce);
}

std::vector<std::uint8_t> plainBlock()
{
    std::vector<std::uint8_t> p(kBlock);
    randombytes_buf(p.data(), p.size());
    return p;
}

void BM_SealStream(benchmark::State& state)
{
    const auto plain = plainBlock();
    std::vector<std::uint8_t> out;
    out.reserve(sealedPayloadSize(kBlock) + kSealedChunkSize);
    PayloadEncoder enc(key());
    for (auto _ : state) {
        out.clear();
        enc.update(plain, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBlock);
}

void BM_OpenStream(benchmark::State& state)
{
    // A stream of many blocks, opened block by block (the last never
    // reached, so every chunk is a middle one, as in a large file).
    const auto plain = plainBlock();
    std::vector<std::uint8_t> sealed;
    PayloadEncoder enc(key());
    enc.update(plain, sealed);
    const std::size_t perBlock = sealed.size();  // whole chunks of the first block
    std::vector<std::uint8_t> out;
    out.reserve(kBlock + kChunkSize);
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass needs a fresh decoder: chunk indexes start again at 0.
        PayloadDecoder dec(key());
        out.clear();
        state.ResumeTiming();
        if (!dec.update(sealed, out))
            state.SkipWithError("a chunk did not open");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (perBlock / kSealedChunkSize - 1)
                            * kChunkSize);
}

void BM_SealOneChunk(benchmark::State& state)
{
    const Secret k = key();
    const auto plain = plainBlock();
    std::vector<std::uint8_t> out(kSealedChunkSize);
    std::uint64_t i = 0;
    for (auto _ : state) {
        sealChunk(k, i++, false, std::span(plain).first(kChunkSize), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kChunkSize);
}

void BM_OpenOneChunk(benchmark::State& state)
{
    const Secret k = key();
    const auto plain = plainBlock();
    std::vector<std::uint8_t> sealed(kSealedChunkSize), out(kChunkSize);
    sealChunk(k, 7, false, std::span(plain).first(kChunkSize), sealed.data());
    for (auto _ : state) {
        if (!openChunk(k, 7, false, sealed, out.data()))
            state.SkipWithError("the chunk did not open");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kChunkSize);
}

void BM_Armor(benchmark::State& state)
{
    const auto data = plainBlock();
    std::string text;
    text.reserve(armoredSize(kBlock));
    for (auto _ : state) {
        text.clear();
        ArmorEncoder e;
        e.update(data, text);
        e.finish(text);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBlock);
}

void BM_Dearmor(benchmark::State& state)
{
    const std::string text = armor(plainBlock());
    std::vector<std::uint8_t> out;
    out.reserve(kBlock);
    for (auto _ : state) {
        out.clear();
        ArmorDecoder d;
        if (!d.update(text, out) || !d.finish(out))
            state.SkipWithError("the armor did not decode");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBlock);
}

}  // namespace

BENCHMARK(BM_SealStream);
BENCHMARK(BM_OpenStream);
BENCHMARK(BM_SealOneChunk);
BENCHMARK(BM_OpenOneChunk);
BENCHMARK(BM_Armor);
BENCHMARK(BM_Dearmor);
BENCHMARK_MAIN();
