// Throughput of the base64 codec for a digest-sized input (the proof attribute's
// 16 bytes) and for a bulk input of 1 MiB. Printed, never asserted.
#include "lib/base64/Base64.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> PatternBytes(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t state = 2463534242u;
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state);
    }
    return bytes;
}

void EncodeToStringThroughput(benchmark::State& state) {
    const auto bytes = PatternBytes(static_cast<std::size_t>(state.range(0)));
    std::string text;
    for (auto _ : state) {
        text.clear();
        LibBase64::EncodeToString(text, bytes.data(), bytes.size(), 0);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void DecodeStringThroughput(benchmark::State& state) {
    const auto bytes = PatternBytes(static_cast<std::size_t>(state.range(0)));
    std::string text;
    LibBase64::EncodeToString(text, bytes.data(), bytes.size(), 0);
    std::vector<std::uint8_t> decoded;
    decoded.reserve(bytes.size());
    for (auto _ : state) {
        decoded.clear();
        const bool decodedWell = LibBase64::DecodeString(decoded, text.data(), text.size(), 0);
        benchmark::DoNotOptimize(decodedWell);
        benchmark::DoNotOptimize(decoded.data());
    }
    // Counted in decoded bytes, so both directions compare on the same payload.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(EncodeToStringThroughput)->Arg(16)->Arg(1 << 20);
BENCHMARK(DecodeStringThroughput)->Arg(16)->Arg(1 << 20);
