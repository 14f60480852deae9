// Commit progress lines, ISO time text and the process-wide settings.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "mgdkit.h"

namespace {

TEST(CommitProgress, KeepsEachLineAndWritesToAStreamHandle) {
    // The record is process-wide, so it is cleared first to drop lines left by other tests.
    mgdkit_progress_clear();
    // An opaque handle gets its line recorded but written nowhere.
    int opaque = 0;  // a handle of the daemon's own: never looked into
    commit_progress(&opaque, "sending pull-configuration rpc to %s", "re1");
    // A NULL handle is dropped entirely, which is why the count below is 2.
    commit_progress(nullptr, "not reported");
    FILE *out = tmpfile();
    void *handle = commit_progress_stream(out);
    ASSERT_NE(handle, nullptr);
    commit_progress(handle, "filename %s, size %u", "/config/ostrand.conf.gz", 1234u);
    // Freeing the handle before reading leaves the recorded lines in place.
    commit_progress_stream_free(handle);
    ASSERT_EQ(mgdkit_progress_count(), 2);
    EXPECT_STREQ(mgdkit_progress_text(0), "sending pull-configuration rpc to re1");
    EXPECT_STREQ(mgdkit_progress_text(1), "filename /config/ostrand.conf.gz, size 1234");
    EXPECT_EQ(mgdkit_progress_text(2), nullptr);
    EXPECT_EQ(mgdkit_progress_text(-1), nullptr);
    rewind(out);
    char line[128] = "";
    ASSERT_NE(fgets(line, sizeof line, out), nullptr);
    // Only the line sent through the stream handle reached the file.
    EXPECT_STREQ(line, "filename /config/ostrand.conf.gz, size 1234\n");
    fclose(out);

    for (int i = 0; i < 300; ++i) commit_progress(&opaque, "line %d", i);
    EXPECT_EQ(mgdkit_progress_count(), 256);
    EXPECT_STREQ(mgdkit_progress_text(0), "line 44");
    mgdkit_progress_clear();
    EXPECT_EQ(mgdkit_progress_count(), 0);
}

TEST(TimeText, IsoUtcWhateverTheLocalZone) {
    // A zone away from UTC, so any local conversion would show a different hour.
    setenv("TZ", "America/Sao_Paulo", 1);
    tzset();
    struct Case {
        time_t t;
        const char *text;
    } cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {INT_MAX, "2038-01-19T03:14:07Z"},
        {-1, "1969-12-31T23:59:59Z"},
    };
    // INT_MAX is the last second a 32-bit time_t holds, and -1 shows that times before the epoch
    // are formatted too.
    for (const Case &c : cases) EXPECT_STREQ(corvo_time_isostr_nolocal(c.t), c.text);
    // Restores the zone so later tests see the default again.
    unsetenv("TZ");
    tzset();
}

TEST(Settings, StartOffAndFollowTheirSetters) {
    // All of these are zero before any setter runs.
    EXPECT_EQ(ui_conf.uc_enciphered, 0);
    EXPECT_EQ(ui_conf.uc_compressed, 0);
    EXPECT_EQ(is_umbrella_controller(), 0);
    mgdkit_set_umbrella_controller(5);
    EXPECT_EQ(is_umbrella_controller(), 1);
    mgdkit_set_umbrella_controller(0);
    EXPECT_EQ(is_umbrella_controller(), 0);
}

}  // namespace
