// Trace lines to a file, calls filtered out by flag or level, in-memory trace
// records and shared-memory log entries, each against spdlog doing the same job.
#include <benchmark/benchmark.h>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "quillkit.h"

namespace {

// A fixed iteration count for the file benchmarks, so both sides write files with the same number
// of lines.
constexpr int kLines = 300000;

// The path lies in TMPDIR, or /tmp when that is unset. It includes the process id and the given
// name, so concurrent runs and different benchmarks get different files.
std::string scratch(const char *name) {
    const char *tmp = std::getenv("TMPDIR");
    return std::string(tmp != nullptr ? tmp : "/tmp") + "/bench_trace." + std::to_string(getpid()) +
           "." + name;
}

// Both sides write the same text: a timestamp prefix and "value <n> peer <name>".
trace_file *open_ours(const std::string &path, void *buffer, uint32_t size) {
    // Removes any previous file so each run starts from an empty one.
    std::remove(path.c_str());
    trace_file *h = buffer != nullptr ? trace_file_open_buffered(nullptr, path.c_str(), UINT32_MAX,
                                                                 2, buffer, size)
                                      : trace_file_open(nullptr, path.c_str(), UINT32_MAX, 2);
    // Sets flag 1, the flag the timed trace calls use; the filtered benchmarks trace under flag 2,
    // which this code never sets.
    trace_flag_set(&h->trace_flags, TRACE_FLAG(1));
    return h;
}

std::shared_ptr<spdlog::logger> open_peer(const std::string &path, bool flush_each) {
    std::remove(path.c_str());
    auto logger = std::make_shared<spdlog::logger>(
        "peer", std::make_shared<spdlog::sinks::basic_file_sink_st>(path, true));
    // Abbreviated month, day and time before the message, the same prefix as our lines.
    logger->set_pattern("%b %e %H:%M:%S %v");
    // With flush_on(info), every info line is flushed as it is logged; this is the written-each
    // variant.
    if (flush_each) logger->flush_on(spdlog::level::info);
    return logger;
}

void ours_to_file(benchmark::State &state, bool buffered) {
    const std::string path = scratch(buffered ? "ours.buf" : "ours.line");
    // Static storage that all buffered runs reuse; its size is passed as the buffer length.
    static char buffer[65536];
    trace_file *h = open_ours(path, buffered ? buffer : nullptr, sizeof buffer);
    int i = 0;
    // ++i makes each line differ.
    for (auto _ : state) trace(h, TRACE_FLAG(1), "value %d peer %s", ++i, "re1");
    trace_file_close(h);
    std::remove(path.c_str());
}

void peer_to_file(benchmark::State &state, bool flush_each) {
    const std::string path = scratch(flush_each ? "peer.line" : "peer.buf");
    auto logger = open_peer(path, flush_each);
    int i = 0;
    for (auto _ : state) logger->info("value {} peer {}", ++i, "re1");
    // Flushed after the loop, outside timing, so what the sink still holds reaches the file before
    // it is removed.
    logger->flush();
    std::remove(path.c_str());
}

void BM_Ours_FileLineBuffered(benchmark::State &s) { ours_to_file(s, true); }
// The buffered peer only flushes at the end; the written-each peer flushes every line.
void BM_Peer_FileLineBuffered(benchmark::State &s) { peer_to_file(s, false); }
void BM_Ours_FileLineWrittenEach(benchmark::State &s) { ours_to_file(s, false); }
void BM_Peer_FileLineWrittenEach(benchmark::State &s) { peer_to_file(s, true); }
BENCHMARK(BM_Ours_FileLineBuffered)->Iterations(kLines);
BENCHMARK(BM_Peer_FileLineBuffered)->Iterations(kLines);
BENCHMARK(BM_Ours_FileLineWrittenEach)->Iterations(kLines);
BENCHMARK(BM_Peer_FileLineWrittenEach)->Iterations(kLines);

// Filtered-out calls: a trace flag that is off, a debug message below the level.
void peer_disabled(benchmark::State &state) {
    // The ring is never written: with the level at info, each debug call is filtered out.
    auto logger = std::make_shared<spdlog::logger>(
        "off", std::make_shared<spdlog::sinks::ringbuffer_sink_st>(16));
    logger->set_level(spdlog::level::info);
    int i = 0;
    for (auto _ : state) {
        logger->debug("value {} peer {}", ++i, "re1");
        // ClobberMemory stops the compiler from removing or hoisting the filtered call.
        benchmark::ClobberMemory();
    }
}

void BM_Ours_DisabledTraceCall(benchmark::State &state) {
    trace_file *h = trace_memory_open(nullptr);
    int i = 0;
    for (auto _ : state) {
        // Flag 2 is never set on this handle.
        trace(h, TRACE_FLAG(2), "value %d peer %s", ++i, "re1");
        benchmark::ClobberMemory();
    }
    trace_file_close(h);
}
void BM_Ours_DisabledTraceMacro(benchmark::State &state) {
    trace_file *h = trace_memory_open(nullptr);
    int i = 0;
    for (auto _ : state) {
        // The same filtered call, made through the TRACE macro instead of the trace function.
        TRACE(h, TRACE_FLAG(2), "value %d peer %s", ++i, "re1");
        benchmark::ClobberMemory();
    }
    trace_file_close(h);
}
void BM_Ours_DisabledLogging(benchmark::State &state) {
    int i = 0;
    for (auto _ : state) {
        logging(LOG_DEBUG, "value %d peer %s", ++i, "re1");
        benchmark::ClobberMemory();
    }
}
// All three peers run the same filtered debug call, since spdlog has a single filtering path for
// each of them.
void BM_Peer_DisabledTraceCall(benchmark::State &s) { peer_disabled(s); }
void BM_Peer_DisabledTraceMacro(benchmark::State &s) { peer_disabled(s); }
void BM_Peer_DisabledLogging(benchmark::State &s) { peer_disabled(s); }
BENCHMARK(BM_Ours_DisabledTraceCall);
BENCHMARK(BM_Peer_DisabledTraceCall);
BENCHMARK(BM_Ours_DisabledTraceMacro);
BENCHMARK(BM_Peer_DisabledTraceMacro);
BENCHMARK(BM_Ours_DisabledLogging);
BENCHMARK(BM_Peer_DisabledLogging);

// A formatted line kept in memory: our in-memory trace against spdlog's ring sink.
void BM_Ours_MemoryTraceLine(benchmark::State &state) {
    trace_file *h = trace_memory_open(nullptr);
    // Attaches an in-memory trace to the handle, and flag 1 is then enabled, so each line goes to
    // memory.
    h->memtrace = set_mem_trace(nullptr, 1024);
    trace_flag_set(&h->trace_flags, TRACE_FLAG(1));
    int i = 0;
    for (auto _ : state) trace(h, TRACE_FLAG(1), "value %d peer %s", ++i, "re1");
    trace_file_close(h);
}
void BM_Peer_MemoryTraceLine(benchmark::State &state) {
    auto logger = std::make_shared<spdlog::logger>(
        "ring", std::make_shared<spdlog::sinks::ringbuffer_sink_st>(16384));
    logger->set_pattern("%b %e %H:%M:%S %v");
    int i = 0;
    for (auto _ : state) logger->info("value {} peer {}", ++i, "re1");
}
BENCHMARK(BM_Ours_MemoryTraceLine);
BENCHMARK(BM_Peer_MemoryTraceLine);

// One record of a shared-memory log (format pointer and two numbers, no
// formatting) against the nearest packaged in-memory recorder, spdlog's ring.
void BM_Ours_SharedLogEntry(benchmark::State &state) {
    // Static, so repeated runs reuse the same directory. mkdir's result is ignored because the
    // directory may already exist, and the environment variable is set before the handle is
    // requested.
    static std::string keys = scratch("keys");
    mkdir(keys.c_str(), 0700);
    setenv("QUILLKIT_TRACELOG_DIR", keys.c_str(), 1);
    trace_log_header *h = trace_log_get_handle("bench", 65536, "bench", 0, 1);
    // A null handle means no shared memory segment could be had, and the benchmark is reported as
    // skipped.
    if (h == nullptr) {
        state.SkipWithError("no System V shared memory");
        return;
    }
    int i = 0;
    for (auto _ : state) trace_log_trace2(h, "value %d peer %d", ++i, 1);
    // Removes the shared-memory logs, then the key directory; if the shell removal fails, the
    // benchmark is marked as failed.
    trace_log_remove_all();
    if (std::system(("rm -rf '" + keys + "'").c_str()) != 0) state.SkipWithError("cleanup");
}
void BM_Peer_SharedLogEntry(benchmark::State &state) {
    auto logger = std::make_shared<spdlog::logger>(
        "ring", std::make_shared<spdlog::sinks::ringbuffer_sink_st>(16384));
    // The message alone, with no timestamp prefix, since our record is stored unformatted.
    logger->set_pattern("%v");
    int i = 0;
    for (auto _ : state) logger->info("value {} peer {}", ++i, 1);
}
BENCHMARK(BM_Ours_SharedLogEntry);
BENCHMARK(BM_Peer_SharedLogEntry);

}  // namespace

BENCHMARK_MAIN();
