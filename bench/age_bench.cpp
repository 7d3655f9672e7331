// Throughput of the age payload on one core: sealing and opening 64 KiB
// chunks through the streaming encoder and decoder, and one chunk alone (the
// unit a thread would take). Google Benchmark prints each as bytes/second.
//   build/bench/age_bench --benchmark_min_time=1

#include <benchmark/benchmark.h>

#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "age/age.h"

using namespace talvorin::age;
using talvorin::Result;

namespace {

constexpr std::size_t kBlock = 4 << 20;  // what a reader thread might hand over

// The payload key stays inside the encryptor and decryptor, so the
// benchmarks go through them, as the file job does.
const X25519Identity& identity()
{
    static const X25519Identity id = X25519Identity::generate();
    return id;
}

Encryptor encryptor()
{
    return Encryptor::forRecipients(RecipientList{std::make_shared<const X25519Recipient>(identity().recipient())})
        .value();
}

// A decryptor past its header, its payload decoder at chunk 0.
std::unique_ptr<Decryptor> decryptorFor(const Encryptor& e)
{
    auto d = std::make_unique<Decryptor>();
    const IdentityList ids{std::make_shared<const X25519Identity>(X25519Identity::parse(identity().toString().view()).value())};
    if (!d->readHeader(e.header(), false) || !d->unwrap(ids, {}))
        std::abort();
    return d;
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
    Encryptor enc = encryptor();
    for (auto _ : state) {
        out.clear();
        enc.payload().update(plain, out);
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
    Encryptor enc = encryptor();
    enc.payload().update(plain, sealed);
    const std::size_t perBlock = sealed.size();  // whole chunks of the first block
    std::vector<std::uint8_t> out;
    out.reserve(kBlock + kChunkSize);
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass needs a fresh decoder: chunk indexes start again at 0.
        auto dec = decryptorFor(enc);
        out.clear();
        state.ResumeTiming();
        if (!dec->payload().update(sealed, out))
            state.SkipWithError("a chunk did not open");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (perBlock / kSealedChunkSize - 1)
                            * kChunkSize);
}

void BM_SealOneChunk(benchmark::State& state)
{
    const auto plain = plainBlock();
    std::vector<std::uint8_t> out(kSealedChunkSize);
    Encryptor enc = encryptor();
    for (auto _ : state) {
        ChunkTask task = enc.payload().take(std::span(plain).first(kChunkSize), false);
        enc.payload().seal(task, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kChunkSize);
}

void BM_OpenOneChunk(benchmark::State& state)
{
    const auto plain = plainBlock();
    std::vector<std::uint8_t> sealed;
    Encryptor enc = encryptor();
    enc.payload().update(std::span(plain).first(kChunkSize + 1), sealed);
    std::vector<std::uint8_t> out(kChunkSize);
    for (auto _ : state) {
        // Chunk 0 each time: a fresh decoder, made outside the timing.
        state.PauseTiming();
        auto dec = decryptorFor(enc);
        ChunkTask task = dec->payload().take(sealed, false);
        state.ResumeTiming();
        if (!dec->payload().open(task, out.data()))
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
