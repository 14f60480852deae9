// Reading a file line by line: fbuf_gets against getline(3), same file, same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "bench_file.h"
#include "streamkit.h"

namespace {

// Built once, on first call, as a function-local static: random lines of 0 to 119 lowercase
// letters, each ended by a newline, until the text reaches 16 MiB, so it ends a little past that
// size. The fixed seed gives both benchmarks the same bytes.
const streamkit_bench::BenchFile &lines_file() {
    static const streamkit_bench::BenchFile file([] {
        std::mt19937 rng(42);
        std::string s;
        while (s.size() < (16u << 20)) {
            const size_t len = rng() % 120;
            for (size_t i = 0; i < len; ++i) s.push_back(static_cast<char>('a' + rng() % 26));
            s.push_back('\n');
        }
        return s;
    }());
    return file;
}

void BM_Ours_Lines(benchmark::State &state) {
    const auto &f = lines_file();
    for (auto _ : state) {
        fbuf *fb = fbuf_open(f.path());
        size_t bytes = 0;
        while (char *line = fbuf_gets(fb)) bytes += static_cast<size_t>(fb->fb_ptr - line);
        fbuf_close(fb);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.size()));
}

void BM_PeerGetline_Lines(benchmark::State &state) {
    const auto &f = lines_file();
    // buf and cap live outside the timed loop, so getline reuses one growing buffer across all
    // iterations; it is freed once, after the loop.
    char *buf = nullptr;
    size_t cap = 0;
    for (auto _ : state) {
        FILE *fp = fopen(f.path(), "r");
        size_t bytes = 0;
        ssize_t n;
        while ((n = getline(&buf, &cap, fp)) > 0) bytes += static_cast<size_t>(n);
        fclose(fp);
        benchmark::DoNotOptimize(bytes);
    }
    free(buf);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.size()));
}

BENCHMARK(BM_Ours_Lines)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PeerGetline_Lines)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
