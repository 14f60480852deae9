// Base64 of 1 MiB without line breaks: the streaming codec against modp_b64 and
// OpenSSL's EVP_EncodeBlock/EVP_DecodeBlock, same bytes, same run.
#include <benchmark/benchmark.h>

#include <modp_b64.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "streamkit.h"

namespace {

// 1 MiB of input, which is also the byte count reported per iteration.
constexpr size_t kSize = 1 << 20;

// Built once from seed 3, so all codecs encode the same bytes.
const std::string &raw() {
    static const std::string s = [] {
        std::mt19937 rng(3);
        std::string r(kSize, '\0');
        for (char &c : r) c = static_cast<char>(rng());
        return r;
    }();
    return s;
}

// Encoded once with modp, so every decoder reads identical text; the string keeps only the n
// characters written, not the whole buffer.
const std::string &encoded() {
    static const std::string s = [] {
        std::vector<char> out(modp_b64_encode_len(kSize));
        const size_t n = modp_b64_encode(out.data(), raw().data(), kSize);
        return std::string(out.data(), n);
    }();
    return s;
}

std::vector<char> &scratch() {
    // 2 * kSize + 64 = 2097216 bytes is larger than the 1398104 encoded characters (4 *
    // ceil(1048576 / 3)) and the 1048576 decoded bytes, so every benchmark shares one buffer.
    static std::vector<char> v(2 * kSize + 64);
    return v;
}

void BM_Ours_Encode(benchmark::State &state) {
    const auto *in = reinterpret_cast<const unsigned char *>(raw().data());
    char *out = scratch().data();
    for (auto _ : state) {
        // A fresh codec state for each iteration, so no state carries over between runs.
        base64_state *st = base64_start_len(0);
        base64_encode_chunk(out, in, static_cast<int>(kSize), st);
        // 4 * (kSize / 3) = 4 * 349525 = 1398100 is where the full three-byte groups end; the one
        // leftover byte (1048576 = 3 * 349525 + 1) is finished from that offset.
        base64_encode_end(out + 4 * (kSize / 3), st);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_PeerModp_Encode(benchmark::State &state) {
    char *out = scratch().data();
    for (auto _ : state) benchmark::DoNotOptimize(modp_b64_encode(out, raw().data(), kSize));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_PeerOpenSSL_Encode(benchmark::State &state) {
    auto *out = reinterpret_cast<unsigned char *>(scratch().data());
    const auto *in = reinterpret_cast<const unsigned char *>(raw().data());
    for (auto _ : state)
        benchmark::DoNotOptimize(EVP_EncodeBlock(out, in, static_cast<int>(kSize)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_Ours_Decode(benchmark::State &state) {
    char *out = scratch().data();
    const std::string &in = encoded();
    for (auto _ : state) {
        base64_state *st = base64_start();
        const int n = base64_decode_chunk(out, in.data(), static_cast<int>(in.size()), st);
        base64_decode_end(st);
        // A wrong output length marks the benchmark as failed instead of reporting a time for
        // broken output.
        if (n != static_cast<int>(kSize)) state.SkipWithError("wrong length");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_PeerModp_Decode(benchmark::State &state) {
    char *out = scratch().data();
    const std::string &in = encoded();
    for (auto _ : state) {
        // The same check for modp, whose return value is the decoded length.
        if (modp_b64_decode(out, in.data(), in.size()) != kSize)
            state.SkipWithError("wrong length");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_PeerOpenSSL_Decode(benchmark::State &state) {
    auto *out = reinterpret_cast<unsigned char *>(scratch().data());
    const std::string &in = encoded();
    const auto *src = reinterpret_cast<const unsigned char *>(in.data());
    for (auto _ : state)
        benchmark::DoNotOptimize(EVP_DecodeBlock(out, src, static_cast<int>(in.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

// A fixed 300 iterations for each codec, timed in microseconds.
BENCHMARK(BM_Ours_Encode)->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(BM_PeerModp_Encode)->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(BM_PeerOpenSSL_Encode)->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(BM_Ours_Decode)->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(BM_PeerModp_Decode)->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(BM_PeerOpenSSL_Decode)->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
