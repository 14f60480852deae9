// Openers by extension with the real gzip, gunzip, cat and sh, and stand-ins
// for the fetch and cipher programs reached through the program-path seam.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "progpath.h"
#include "streamkit.h"
#include "test_util.h"

using streamkit_test::read_file;
using streamkit_test::TempDir;

namespace {

// Reads until fread returns 0, at end of file or on an error.
std::string slurp(FILE *f) {
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    return out;
}

class PopenExt : public ::testing::Test {
protected:
    void SetUp() override {
        // The cipher stand-in logs its arguments and passes the data through.
        script("cipherx",
               "#!/bin/sh\necho \"$*\" >> '" + dir_.file("cipher.log") + "'\nexec cat\n");
        script("fetch",
               "#!/bin/sh\n[ \"$1 $2\" = '-qo- --' ] || exit 2\nprintf 'fetched %s\\n' \"$3\"\n");
        progpath_set("/sbin/cipherx", dir_.file("cipherx").c_str());
        progpath_set("/usr/bin/fetch", dir_.file("fetch").c_str());
    }
    void TearDown() override {
        progpath_set("/sbin/cipherx", nullptr);
        progpath_set("/usr/bin/fetch", nullptr);
    }
    void script(const std::string &name, const std::string &text) {
        dir_.write(name, text);
        chmod(dir_.file(name).c_str(), 0755);
    }
    // Writes a plain copy, then compresses it with the real gzip under the given name and returns
    // that path.
    std::string gzip(const std::string &name, const std::string &text) {
        dir_.write(name + ".plain", text);
        const std::string cmd =
            "gzip -c '" + dir_.file(name + ".plain") + "' > '" + dir_.file(name) + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return dir_.file(name);
    }
    TempDir dir_;
};

TEST_F(PopenExt, ReadsThroughTheDecodersOfItsExtensions) {
    const std::string gz = gzip("conf.gz", "system { host-name r0; }\n");
    FILE *f = popen_by_ext(gz.c_str(), 0, nullptr, POPEN_SOURCE_FILE);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(slurp(f), "system { host-name r0; }\n");
    EXPECT_EQ(pclose(f), 0);
    // Compressed and enciphered: the cipher runs first, with the key option.
    const std::string both = gzip("conf.gz.cx", "both\n");
    f = popen_by_ext_crypt(both.c_str(), 0, nullptr, POPEN_SOURCE_FILE, "ctx", "se cret");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(slurp(f), "both\n");
    pclose(f);
    EXPECT_EQ(read_file(dir_.file("cipher.log")), "-d -c ctx -k se cret\n");
}

TEST_F(PopenExt, WritesThroughTheEncodersOfItsExtensions) {
    const std::string path = dir_.file("out.conf.gz.cx");
    FILE *f = popen_by_ext(path.c_str(), 1, nullptr, POPEN_SOURCE_FILE);
    ASSERT_NE(f, nullptr);
    fputs("written\n", f);
    EXPECT_EQ(pclose(f), 0);
    EXPECT_EQ(read_file(dir_.file("cipher.log")), "\n");  // no options when writing
    FILE *back = popen(("gunzip -c '" + path + "'").c_str(), "r");
    EXPECT_EQ(slurp(back), "written\n");
    pclose(back);
    // An unknown extension after known ones: only what follows it counts.
    const std::string odd = dir_.file("x.gz.bak");
    // The prefix runs in the shell before the encoder, so umask 077 leaves the file with no group
    // or other bits.
    f = popen_by_ext(odd.c_str(), 1, "umask 077", POPEN_SOURCE_FILE);
    ASSERT_NE(f, nullptr);
    fputs("plain", f);
    pclose(f);
    EXPECT_EQ(read_file(odd), "plain");
    struct stat st;
    ASSERT_EQ(stat(odd.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);  // the prefix ran first
}

TEST_F(PopenExt, FileNamesReachTheShellOnlyAsQuotedText) {
    // Names the shell would otherwise expand or split: quotes of both kinds,
    // command substitution, backslashes, variables, globs.
    const char *names[] = {
        "a \"b\" $(touch pwned) `touch pwned2` \\x",
        "it's 'quoted' $HOME * ; touch pwned3",
        "'",
    };
    // Running inside the temporary directory means any stray relative touch would create the files
    // checked for below.
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    for (const char *name : names) {
        // Each name is written, read back, then round-tripped through gzip under the same name.
        // The contents must come back as given.
        const std::string nasty = dir_.write(name, std::string("safe:") + name + "\n");
        FILE *f = popen_by_ext(nasty.c_str(), 0, nullptr, POPEN_SOURCE_FILE);
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(slurp(f), std::string("safe:") + name + "\n");
        pclose(f);
        // Written back through an encoder to the same name.
        const std::string gz = nasty + ".gz";
        f = popen_by_ext(gz.c_str(), 1, nullptr, POPEN_SOURCE_FILE);
        ASSERT_NE(f, nullptr) << name;
        fputs("round trip\n", f);
        EXPECT_EQ(pclose(f), 0);
        f = popen_by_ext(gz.c_str(), 0, nullptr, POPEN_SOURCE_FILE);
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(slurp(f), "round trip\n");
        pclose(f);
    }
    // An extra argument with a quote reaches the cipher as one word.
    const std::string both = gzip("key.gz.cx", "keyed\n");
    // "$(id)" arriving in the log as written shows no substitution took place.
    FILE *f = popen_by_ext_crypt(both.c_str(), 0, nullptr, POPEN_SOURCE_FILE, "c'tx", "$(id)");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(slurp(f), "keyed\n");
    pclose(f);
    EXPECT_EQ(read_file(dir_.file("cipher.log")), "-d -c c'tx -k $(id)\n");
    // Restores a fixed working directory. The file checks that follow use full paths.
    ASSERT_EQ(chdir("/"), 0);
    for (const char *planted : {"pwned", "pwned2", "pwned3"})
        EXPECT_NE(access(dir_.file(planted).c_str(), F_OK), 0) << planted;
    // A name too long to quote in full opens nothing.
    const std::string huge(1100, 'n');
    EXPECT_EQ(popen_by_ext(huge.c_str(), 0, nullptr, POPEN_SOURCE_FILE), nullptr);
}

TEST_F(PopenExt, EmptyMissingSearchedAndFetched) {
    // An empty file opens as a stream that is at end of file at once.
    const std::string empty = dir_.write("empty", "");
    FILE *f = popen_by_ext(empty.c_str(), 0, nullptr, POPEN_SOURCE_FILE);
    ASSERT_NE(f, nullptr);  // an empty stream, not a failure
    EXPECT_EQ(fgetc(f), EOF);
    pclose(f);
    EXPECT_EQ(popen_by_ext(dir_.file("missing").c_str(), 0, nullptr, POPEN_SOURCE_FILE), nullptr);
    // Mode 2 opens nothing; the tests use only 0 for reading and 1 for writing.
    EXPECT_EQ(popen_by_ext(empty.c_str(), 2, nullptr, POPEN_SOURCE_FILE), nullptr);
    gzip("ostrand.conf.gz", "found\n");
    // Searching "ostrand.conf" finds "ostrand.conf.gz" and reads through its decoder.
    f = popen_by_ext(dir_.file("ostrand.conf").c_str(), 0, nullptr, POPEN_SOURCE_SEARCH);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(slurp(f), "found\n");
    pclose(f);
    EXPECT_EQ(popen_by_ext(dir_.file("nothing").c_str(), 0, nullptr, POPEN_SOURCE_SEARCH), nullptr);
    f = popen_by_ext("http://127.0.0.1/cfg", 0, nullptr, POPEN_SOURCE_URL);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(slurp(f), "fetched http://127.0.0.1/cfg\n");
    pclose(f);
}

TEST_F(PopenExt, FbufOpenerHandsStandardErrorToTheHandler) {
    std::string &g_err = streamkit_test::side_channel_text();
    g_err.clear();
    const fbuf_side_handler_t handler = streamkit_test::collect_side_channel;
    // Without a handler nothing opens.
    EXPECT_EQ(fbuf_open_by_ext(nullptr, "x", nullptr, 0), nullptr);
    const std::string gz = gzip("lines.gz", "one\ntwo\n");
    fbuf *fb = fbuf_open_by_ext(handler, gz.c_str(), nullptr, POPEN_SOURCE_FILE);
    ASSERT_NE(fb, nullptr);
    EXPECT_STREQ(fbuf_gets(fb), "one");
    EXPECT_STREQ(fbuf_gets(fb), "two");
    int status = -1;
    fbuf_pclose(fb, &status);
    EXPECT_EQ(status, 0);
    // A missing compressed file still opens, since the decoder runs. Reading gives nothing, the
    // exit status is nonzero, and the decoder's error output names the file.
    fb = fbuf_open_by_ext(handler, dir_.file("absent.gz").c_str(), nullptr, POPEN_SOURCE_FILE);
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(fbuf_gets(fb), nullptr);
    fbuf_pclose(fb, &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(g_err.find("absent.gz"), std::string::npos) << g_err;
}

}  // namespace
