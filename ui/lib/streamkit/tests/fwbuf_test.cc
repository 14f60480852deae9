// The buffered writer over pipes and socket pairs that take only part of the data.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "streamkit.h"

namespace {

// Loops on a zero-timeout poll, so it returns only bytes already waiting and never blocks. It also
// stops at end of file or a read error.
std::string drain(int fd) {
    std::string out;
    char buf[65536];
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) break;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// Owns only the read end. The write end goes to fwbuf_fdopen, and the tests expect fwbuf_close to
// close it.
struct Pipe {
    int r = -1, w = -1;
    Pipe() {
        int p[2];
        EXPECT_EQ(pipe(p), 0);
        r = p[0];
        w = p[1];
    }
    ~Pipe() {
        if (r >= 0) close(r);
    }
};

// What one write with the given flags puts on the descriptor.
std::string written(const std::string &data, uint32_t writer_flags, uint32_t call_flags) {
    // FWBUF_DEFER keeps the bytes in the writer's buffer until fwbuf_close flushes them. The
    // drained text is then exactly what the line-end rules produced.
    Pipe p;
    fwbuf *fw = fwbuf_fdopen(p.w, writer_flags);
    fwbuf_write(fw, data.data(), static_cast<uint32_t>(data.size()), call_flags | FWBUF_DEFER);
    fwbuf_close(fw, 0);
    return drain(p.r);
}

// Only the end of each write is fixed. With FWBUF_CRLF a trailing nothing, "\n", "\r" or "\n\r"
// becomes "\r\n", so "ab\n\r" gives "ab\r\n". FWBUF_LINE adds a missing "\n", FWBUF_RAW turns the
// fixing off, and flags 0 leave "a\nb" untouched.
TEST(FwbufLineEnds, FixedAtTheEndOfEachWrite) {
    struct Case {
        std::string in;
        uint32_t flags;
        std::string out;
    } cases[] = {
        {"abc", FWBUF_CRLF, "abc\r\n"},         {"abc\n", FWBUF_CRLF, "abc\r\n"},
        {"abc\r\n", FWBUF_CRLF, "abc\r\n"},     {"abc\r", FWBUF_CRLF, "abc\r\n"},
        {"ab\n\r", FWBUF_CRLF, "ab\r\n"},       {"\n", FWBUF_CRLF, "\r\n"},
        {"abc", FWBUF_LINE, "abc\n"},           {"abc\n", FWBUF_LINE, "abc\n"},
        {"abc", FWBUF_CRLF | FWBUF_RAW, "abc"}, {"a\nb", 0, "a\nb"},
    };
    // Each case runs twice, once with the flags set when the writer is opened and once on the
    // call, and both must give the same bytes.
    for (const Case &c : cases) {
        EXPECT_EQ(written(c.in, c.flags, 0), c.out) << c.in;
        EXPECT_EQ(written(c.in, 0, c.flags), c.out) << c.in << " as call flags";
    }
}

TEST(FwbufLineEnds, SplitAcrossSmallBuffers) {
    const int old = fwbuf_set_bufsiz(16);
    EXPECT_EQ(fwbuf_set_bufsiz(10), 16);  // rounded up to a power of two
    // The earlier request for 10 reads back as 16.
    EXPECT_EQ(fwbuf_set_bufsiz(16), 16);
    Pipe p;
    fwbuf *fw = fwbuf_fdopen(p.w, FWBUF_CRLF);
    // With 16-byte buffers the bytes span two buffers. "0123456789abc" becomes 15 bytes with
    // "\r\n", "def\n\r" becomes "def\r\n" (5), and "x" becomes "x\r\n" (3).
    for (const char *s : {"0123456789abc", "def\n\r", "x"}) {
        EXPECT_EQ(fwbuf_write(fw, s, static_cast<uint32_t>(strlen(s)), FWBUF_DEFER),
                  static_cast<int>(strlen(s)));
    }
    EXPECT_EQ(fw->fwb_queued, 15 + 5 + 3);
    EXPECT_EQ(fwbuf_close(fw, 0), 0);
    EXPECT_EQ(drain(p.r), "0123456789abc\r\ndef\r\nx\r\n");
    // The buffer size is global, so the old value is restored for later tests.
    fwbuf_set_bufsiz(old);
}

TEST(FwbufWrite, PutsPrintfAndWritev) {
    Pipe p;
    fwbuf *fw = fwbuf_fdopen(p.w, FWBUF_WRITETHRU);
    // Return values count only the caller's bytes, so "hi" returns 2 while "hi\n" arrives. The
    // lone newline ahead of "hi" in the drained text comes from these empty calls.
    EXPECT_EQ(fwbuf_puts(fw, "", 0), 0);
    EXPECT_EQ(fwbuf_puts(fw, nullptr, 0), 0);
    EXPECT_EQ(fwbuf_puts(fw, "hi", 0), 2);
    const std::string longer(3000, 'z');
    // 3000 bytes plus the two brackets make 3002, and FWBUF_RAW adds no line end.
    EXPECT_EQ(fwbuf_printf(fw, FWBUF_RAW, "<%s>", longer.c_str()), 3002);
    struct iovec v[] = {
        {const_cast<char *>("a"), 1}, {const_cast<char *>("b\n"), 2}, {const_cast<char *>("c"), 1}};
    // Four input bytes. FWBUF_LINE adds "\n" only after the final "c", and the "\n" inside "b\n"
    // is kept.
    EXPECT_EQ(fwbuf_writev(fw, v, 3, FWBUF_LINE), 4);
    EXPECT_EQ(fwbuf_write(fw, "x", 0, 0), 0);
    EXPECT_EQ(drain(p.r), "\nhi\n<" + longer + ">ab\nc\n");
    EXPECT_EQ(fwbuf_close(fw, 0), 0);
    EXPECT_EQ(fwbuf_write(nullptr, "x", 1, 0), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(fwbuf_close(nullptr, 0), -1);
}

TEST(FwbufWrite, ClosedReaderGivesEpipeNotADeadProcess) {
    Pipe p;
    close(p.r);
    p.r = -1;
    fwbuf *fw = fwbuf_fdopen(p.w, FWBUF_WRITETHRU);
    EXPECT_EQ(fwbuf_write(fw, "data", 4, 0), -1);
    EXPECT_EQ(errno, EPIPE);
    // A deferred write only buffers, so it still reports 4 after the earlier failure.
    EXPECT_EQ(fwbuf_write(fw, "more", 4, FWBUF_DEFER), 4);
    EXPECT_EQ(fwbuf_flush(fw, 0), -1);  // a writer that failed hard refuses to flush
    EXPECT_TRUE(fw->fwb_flags & FWBUF_FAILED);
    EXPECT_EQ(fwbuf_close(fw, 0), -1);  // freed with its data
}

// Lets the peer read while the pending list is flushed, until nothing is
// pending; returns what the peer got and stores the last flush result.
std::string flush_pending_to(int peer, int *left) {
    // Starting *left at 1 makes the loop run at least once. fwbuf_flush(nullptr, 0) works through
    // every pending writer and returns nonzero while any remain, and the last drain picks up what
    // the final flush sent.
    std::string got;
    *left = 1;
    for (int round = 0; round < 100000 && *left != 0; ++round) {
        got += drain(peer);
        *left = fwbuf_flush(nullptr, 0);
    }
    return got + drain(peer);
}

// Shrinks both socket buffers to 4096 bytes and makes the writing end non-blocking, so large
// writes are taken only in part. Returns the fcntl result, and setsockopt failures are ignored.
int small_socket_pair(int sv[2]) {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return -1;
    const int size = 4096;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    return fcntl(sv[0], F_SETFL, O_NONBLOCK);
}

TEST(FwbufPending, PartialWritesWaitOnThePendingList) {
    int sv[2];
    ASSERT_EQ(small_socket_pair(sv), 0);
    fwbuf *fw = fwbuf_fdopen(sv[0], FWBUF_WRITETHRU);
    std::string data;
    // The numbers 0 to 19999 with commas make 108890 bytes, far more than the 4096-byte buffers
    // take at once.
    for (int i = 0; i < 20000; ++i) data += std::to_string(i) + ",";
    // The write still reports the full size; what the socket refused stays queued and the writer
    // joins the pending list.
    EXPECT_EQ(fwbuf_write(fw, data.data(), static_cast<uint32_t>(data.size()), 0),
              static_cast<int>(data.size()));
    EXPECT_GT(fw->fwb_queued, 0);
    EXPECT_TRUE(fw->fwb_flags & FWBUF_PENDING);
    int left = -1;
    const std::string got = flush_pending_to(sv[1], &left);
    EXPECT_EQ(left, 0);
    EXPECT_FALSE(fw->fwb_flags & FWBUF_PENDING);
    // EXPECT_TRUE is used so a failure prints two sizes instead of two 100 KB strings.
    EXPECT_TRUE(got == data) << got.size() << " of " << data.size();
    EXPECT_EQ(fwbuf_close(fw, 0), 0);
    close(sv[1]);
}

// A captureless lambda can be stored as the close function, so the callback reports through this
// global.
int g_closed;

TEST(FwbufPending, CloseWithQueuedDataFinishesFromTheList) {
    int sv[2];
    ASSERT_EQ(small_socket_pair(sv), 0);
    fwbuf *fw = fwbuf_fdopen(sv[0], 0);
    g_closed = 0;
    fw->fwb_close_func = [](fwbuf *, void *data) { g_closed = *static_cast<int *>(data); };
    int tag = 7;
    fw->fwb_close_data = &tag;
    const std::string data(200000, 'q');
    EXPECT_EQ(fwbuf_write(fw, data.data(), static_cast<uint32_t>(data.size()), FWBUF_DEFER),
              200000);
    // A close with bytes still queued returns their count instead of closing now. The close
    // callback waits until the pending flush empties the queue.
    const int queued = fwbuf_close(fw, 0);
    EXPECT_GT(queued, 0);
    EXPECT_EQ(g_closed, 0);  // still alive, on the pending list
    int left = -1;
    const std::string got = flush_pending_to(sv[1], &left);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(g_closed, 7);
    EXPECT_EQ(got.size(), data.size());
    char c;
    EXPECT_EQ(read(sv[1], &c, 1), 0);  // the writer closed its end
    close(sv[1]);
}

// fwbuf_discard drops the queued bytes from the first occurrence of the marker to the end and
// returns 1, or returns 0 when the marker is absent. The 35 bytes fill 16-byte buffers at offsets
// 0, 16 and 32, so "tail" at offset 31 crosses a buffer edge.
TEST(FwbufDiscard, FromTheMarkerOnAlsoAcrossBuffers) {
    const int old = fwbuf_set_bufsiz(16);
    struct Case {
        const char *marker;
        int found;
        std::string out;
    } cases[] = {
        {"<rpc-error>", 1, "0123456789abcdefghij"},
        {"zzz", 0, "0123456789abcdefghij<rpc-error>tail"},
        {"tail", 1, "0123456789abcdefghij<rpc-error>"},  // straddles two buffers
        {"0123", 1, ""},
    };
    for (const Case &c : cases) {
        Pipe p;
        fwbuf *fw = fwbuf_fdopen(p.w, 0);
        fwbuf_write(fw, "0123456789abcdefghij", 20, FWBUF_DEFER);
        fwbuf_write(fw, "<rpc-error>tail", 15, FWBUF_DEFER);
        EXPECT_EQ(fwbuf_discard(fw, c.marker), c.found) << c.marker;
        // After a discard, the queued count equals the bytes that still reach the pipe.
        EXPECT_EQ(fw->fwb_queued, static_cast<int>(c.out.size())) << c.marker;
        EXPECT_EQ(fwbuf_close(fw, 0), 0);
        EXPECT_EQ(drain(p.r), c.out) << c.marker;
    }
    // A null writer discards nothing.
    EXPECT_EQ(fwbuf_discard(nullptr, "x"), 0);
    fwbuf_set_bufsiz(old);
}

TEST(FwbufTrace, TaggedLinesOfWhatWasWritten) {
    char *text = nullptr;
    size_t size = 0;
    // The trace goes to memory, and fclose sets text and size before the comparison.
    FILE *out = open_memstream(&text, &size);
    Pipe p;
    fwbuf *fw = fwbuf_fdopen(p.w, FWBUF_WRITETHRU);
    ASSERT_EQ(fwbuf_trace_tagged(fw, out, "client"), 0);
    fwbuf_write(fw, "one\ntwo", 7, 0);
    fwbuf_close(fw, 0);
    fclose(out);
    // Each written line carries the tag. The unterminated "two" appears as a full line by the time
    // the writer is closed.
    EXPECT_STREQ(text, "client: one\nclient: two\n");
    free(text);
}

}  // namespace
