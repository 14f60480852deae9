// Descriptor tracking: one entry per descriptor number with its last open and
// close, and the wrappers of every call that makes or closes a descriptor.
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "dfd_internal.h"
#include "insist.h"

namespace streamkit {
namespace {

// The table has an entry for every possible descriptor, but a daemon uses few of
// them and a limit of a million (common in containers) would make it 100 MB: it
// is kept in chunks made when a descriptor in their range is first recorded.
// Chunks never move, so an entry stays put while a report hook opens descriptors.
constexpr int kChunkEntries = 256;
// The state of a descriptor never recorded has de_fd -1 and zeroed records. record_close reads a
// zero dr_time in de_open as "never opened". peek also returns this entry's address for absent
// chunks, so it must only be read.
const dfd_entry kUnused = {-1, {}, {}};

// Built by calloc in dfd_init, so every chunk pointer starts NULL. A limit of 1000 gives (1000 +
// 255) / 256 = 4 pointers.
dfd_entry **table;  // tsize / kChunkEntries chunk pointers, rounded up; NULL: no chunk yet
// The descriptor limit read by dfd_init. Every fd given to dfd_get must lie below it. It is 0
// until dfd_init runs, so any wrapper called earlier fails the INSIST.
int tsize;

// Returns the writable entry, making its 256-entry chunk on first touch. For example, fd 300 lands
// in chunk 1, slot 44. An allocation failure stops the process through INSIST.
dfd_entry *dfd_get(int fd) {
    INSIST(fd >= 0 && fd < tsize);
    dfd_entry *&chunk = table[fd / kChunkEntries];
    if (chunk == nullptr) {
        chunk = static_cast<dfd_entry *>(std::malloc(kChunkEntries * sizeof *chunk));
        INSIST(chunk);
        // malloc leaves memory unset, and an untracked entry must read de_fd -1 with zero times.
        for (int i = 0; i < kChunkEntries; ++i) chunk[i] = kUnused;
    }
    return &chunk[fd % kChunkEntries];
}

// The entry of fd as it reads, without making its chunk.
const dfd_entry *peek(int fd) {
    // No bounds check: fd must be below tsize, which dfd_iterate's loop guarantees.
    const dfd_entry *chunk = table[fd / kChunkEntries];
    return chunk != nullptr ? &chunk[fd % kChunkEntries] : &kUnused;
}

dfd_record make_record(const CallSite &at, const char *operation) {
    // Stamping with time(nullptr) makes a real record's dr_time non-zero. record_close relies on
    // that to tell "opened before" from "never opened".
    return dfd_record{at.file, at.function, at.line, operation, at.label, time(nullptr)};
}

}  // namespace

void record_open(const CallSite &at, int fd, const char *operation) {
    dfd_entry *e = dfd_get(fd);
    const dfd_record r = make_record(at, operation);
    // Drops the previous close so that a later close of this new open is not paired with a stale
    // one. The hooks run before the entry is overwritten, so hook_already_open still sees the
    // earlier open record.
    e->de_close = dfd_record{};
    if (e->de_fd != -1) {
        hook_already_open(fd, &e->de_open, &r);
    } else {
        hook_open(fd, &r);
    }
    e->de_fd = fd;
    e->de_open = r;
}

// There are three cases. An fd the table holds as open gets hook_close. One that was opened and is
// already closed (its open record has a time) gets hook_already_close with the previous close. One
// never opened gets hook_never_open. In each case de_open is kept for later reports, and the new
// close replaces the last one.
void record_close(const CallSite &at, int fd, const char *operation) {
    dfd_entry *e = dfd_get(fd);
    const dfd_record r = make_record(at, operation);
    if (e->de_fd != -1) {
        e->de_fd = -1;
        hook_close(fd, &e->de_open, &r);
    } else if (e->de_open.dr_time != 0) {
        hook_already_close(fd, &e->de_open, &e->de_close, &r);
    } else {
        hook_never_open(fd, &r);
    }
    e->de_close = r;
}

// Calls dfd_get, so asking about an fd makes its chunk.
bool tracked_open(int fd) { return dfd_get(fd)->de_fd != -1; }

}  // namespace streamkit

using namespace streamkit;

namespace {

int opened(const CallSite &at, int fd, const char *operation) {
    // Only a descriptor that was actually made is recorded; a failing call's negative result is
    // returned as it came.
    if (fd >= 0) record_open(at, fd, operation);
    return fd;
}

}  // namespace

// Builds the CallSite from the wrappers' own label, line, function and file parameters, in the
// struct's field order.
#define SITE                                                                                       \
    CallSite { label, line, function, file }

extern "C" CORVO_EXPORT void dfd_init(void) noexcept {
    // dfd_init may run only once, and before any wrapper. Descriptors 0, 1 and 2 are recorded as
    // open because the process starts with them, so hooks set earlier already see these three
    // opens.
    INSIST(!table);
    const int size = getdtablesize();
    // Rounds up to whole chunks: a limit of 1,048,576 gives 4096 pointers, and no chunk exists
    // yet.
    const std::size_t chunks = (static_cast<std::size_t>(size) + kChunkEntries - 1) / kChunkEntries;
    table = static_cast<dfd_entry **>(std::calloc(chunks, sizeof *table));
    INSIST(table);
    tsize = size;
    const CallSite here{nullptr, __LINE__, __func__, __FILE__};
    record_open(here, 0, "init_stdin");
    record_open(here, 1, "init_stdout");
    record_open(here, 2, "init_stderr");
}

// With `all`, every fd below tsize is visited, absent chunks reading as kUnused. Otherwise whole
// absent chunks and closed entries are skipped, so the callback runs only for descriptors
// currently open. Returns the number of callbacks made.
extern "C" CORVO_EXPORT int dfd_iterate(int all, dfd_iterate_func callback, void *data) noexcept {
    INSIST(callback);
    int calls = 0;
    for (int fd = 0; fd < tsize; ++fd) {
        if (!all && table[fd / kChunkEntries] == nullptr) {
            // Moves to the chunk's last fd so that ++fd starts the next chunk: 256 + 255 = 511,
            // then 512.
            fd += kChunkEntries - 1 - fd % kChunkEntries;  // nothing was ever opened there
            continue;
        }
        const dfd_entry *e = peek(fd);
        if (!all && e->de_fd == -1) continue;
        callback(fd, &e->de_open, &e->de_close, data);
        ++calls;
    }
    return calls;
}

extern "C" CORVO_EXPORT void dfd_add(const char *label, int line, const char *function,
                                     const char *file, int fd) noexcept {
    // No check on fd here; a negative one stops inside dfd_get.
    record_open(SITE, fd, "add");
}

extern "C" CORVO_EXPORT int dfd_close(const char *label, int line, const char *function,
                                      const char *file, int fd) noexcept {
    INSIST(fd >= 0);
    // Recorded before the call, so the entry reads closed even when close() then fails.
    record_close(SITE, fd, "close");
    return close(fd);
}

extern "C" CORVO_EXPORT int dfd_open(const char *label, int line, const char *function,
                                     const char *file, const char *path, int flags,
                                     int mode) noexcept {
    INSIST(path);
    // The mode keeps only its low 16 bits before the cast to mode_t.
    return opened(SITE, open(path, flags, static_cast<mode_t>(mode & 0xffff)), "open");
}

extern "C" CORVO_EXPORT int dfd_socket(const char *label, int line, const char *function,
                                       const char *file, int domain, int type,
                                       int protocol) noexcept {
    return opened(SITE, socket(domain, type, protocol), "socket");
}

extern "C" CORVO_EXPORT int dfd_accept(const char *label, int line, const char *function,
                                       const char *file, int socket, struct sockaddr *address,
                                       socklen_t *length) noexcept {
    return opened(SITE, accept(socket, address, length), "accept");
}

extern "C" CORVO_EXPORT int dfd_mkstemp(const char *label, int line, const char *function,
                                        const char *file, char *tplate) noexcept {
    INSIST(tplate);
    return opened(SITE, mkstemp(tplate), "mkstemp");
}

extern "C" CORVO_EXPORT int dfd_mkstemps(const char *label, int line, const char *function,
                                         const char *file, char *tplate, int suffixlen) noexcept {
    INSIST(tplate);
    INSIST(suffixlen >= 0);
    return opened(SITE, mkstemps(tplate, suffixlen), "mkstemps");
}

extern "C" CORVO_EXPORT int dfd_dup(const char *label, int line, const char *function,
                                    const char *file, int oldd) noexcept {
    INSIST(oldd >= 0);
    return opened(SITE, dup(oldd), "dup");
}

extern "C" CORVO_EXPORT int dfd_dup2(const char *label, int line, const char *function,
                                     const char *file, int oldd, int newd) noexcept {
    INSIST(oldd >= 0);
    INSIST(newd >= 0);
    // dup2 onto itself changes nothing, so nothing is recorded and no close is reported.
    if (oldd == newd) return oldd;
    const int r = dup2(oldd, newd);
    if (r < 0) return r;
    // dup2 closed newd if it was open and left oldd open.
    if (tracked_open(newd)) record_close(SITE, newd, "dup2");
    // A close is reported first only when the table held newd open, so an untracked newd yields
    // just an open report, not a close of a never-opened descriptor.
    record_open(SITE, newd, "dup2");
    return r;
}

extern "C" CORVO_EXPORT int dfd_pipe(const char *label, int line, const char *function,
                                     const char *file, int filedes[2]) noexcept {
    INSIST(filedes);
    // The outputs read -1 when pipe fails, so the caller never sees stale numbers.
    filedes[0] = filedes[1] = -1;
    int p[2];
    const int r = pipe(p);
    if (r != 0) return r;
    record_open(SITE, p[0], "pipe");
    record_open(SITE, p[1], "pipe");
    filedes[0] = p[0];
    filedes[1] = p[1];
    return r;
}

extern "C" CORVO_EXPORT int dfd_socketpair(const char *label, int line, const char *function,
                                           const char *file, int domain, int type, int protocol,
                                           int sv[2]) noexcept {
    INSIST(sv);
    sv[0] = sv[1] = -1;
    int s[2];
    const int r = socketpair(domain, type, protocol, s);
    if (r != 0) return r;
    // Each end's operation names its index, so reports tell the two sockets apart.
    record_open(SITE, s[0], "socketpair_0");
    record_open(SITE, s[1], "socketpair_1");
    sv[0] = s[0];
    sv[1] = s[1];
    return r;
}
