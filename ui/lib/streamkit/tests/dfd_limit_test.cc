// Descriptor tracking under a high descriptor limit, as containers often set it:
// the table stays small and descriptors far above the usual limit are tracked.
// A program of its own: the table is made once per process, under the limit of
// that moment.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "streamkit.h"

namespace {

// The sanitizers' shadow memory grows with every page the table touches, so resident
// growth says nothing about the table itself there; the descriptors are still checked.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kGrowthMeasurable = false;
#else
constexpr bool kGrowthMeasurable = true;
#endif

// Anonymous resident memory of this process in kB (the heap, not code pages).
long anon_kb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
    }
    return -1;
}

// Raises the descriptor limit as far as this process may: 1M as root with the
// right to, else the hard limit. Returns the limit now in force.
int raise_limit() {
    rlimit lim{1 << 20, 1 << 20};
    if (setrlimit(RLIMIT_NOFILE, &lim) != 0 && getrlimit(RLIMIT_NOFILE, &lim) == 0) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    return getdtablesize();
}

TEST(DfdLimit, HighLimitTakesLittleMemoryAndHighDescriptorsAreTracked) {
    const int limit = raise_limit();
    if (limit < 16384) GTEST_SKIP() << "descriptor limit " << limit << " cannot be raised";
    if (anon_kb() < 0) GTEST_SKIP() << "no RssAnon in /proc/self/status";
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    dfd_set_trace_open(nullptr, out, nullptr);
    dfd_set_trace_close(nullptr, out, nullptr);

    const long before = anon_kb();
    dfd_init();
    const int highs[] = {1500, limit / 2 + 1, limit - 1};
    for (const int high : highs) ASSERT_EQ(dfd_dup2("high", 1, "f", __FILE__, 0, high), high);
    const auto count = [](int, const dfd_record *, const dfd_record *, void *) {};
    EXPECT_EQ(dfd_iterate(0, count, nullptr), 3 + 3);
    EXPECT_EQ(dfd_iterate(1, count, nullptr), limit) << "one call per possible descriptor";
    const long grown_kb = anon_kb() - before;
    // A table made whole at once holds an entry for every possible descriptor.
    if (kGrowthMeasurable) {
        EXPECT_LT(grown_kb * 1024, static_cast<long>(limit * sizeof(dfd_entry) / 4))
            << grown_kb << " kB for a limit of " << limit;
    }

    const std::string mid = std::to_string(highs[1]), top = std::to_string(highs[2]);
    EXPECT_EQ(dfd_close("bye", 2, "g", __FILE__, highs[2]), 0);
    fflush(out);
    const std::string reports(text, size);
    EXPECT_NE(reports.find(mid + " - OPENED by high in f\n"), std::string::npos) << reports;
    EXPECT_NE(reports.find(top + " - CLOSED by bye in g [opened in f by high]\n"),
              std::string::npos)
        << reports;
    for (const int fd : {highs[0], highs[1]}) dfd_close(nullptr, 3, "g", __FILE__, fd);
    dfd_set_trace_open(nullptr, nullptr, nullptr);
    dfd_set_trace_close(nullptr, nullptr, nullptr);
    fclose(out);
    free(text);
}

}  // namespace
