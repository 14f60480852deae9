// The report hooks of descriptor tracking and their default reports.
#include <cstdarg>
#include <cstdio>

#include "dfd_internal.h"

namespace streamkit {
namespace {

// The hooks with their user data; a NULL function is the default report.
struct {
    // Each slot pairs a function with its user data. As a static object, every slot starts zeroed,
    // that is, the default report with NULL data.
    dfd_trace_open_func open;
    void *open_data;
    dfd_already_open_func already_open;
    void *already_open_data;
    dfd_trace_close_func close;
    void *close_data;
    dfd_already_close_func already_close;
    void *already_close_data;
    dfd_never_open_func never_open;
    void *never_open_data;
} hooks;

const char *by(const dfd_record *r) {
    // A label wins, then the operation name. For example, dfd_init's records carry no label and
    // print as "init_stdin".
    return r->dr_label ? r->dr_label : r->dr_operation ? r->dr_operation : "UNKNOWN";
}
const char *in(const dfd_record *r) { return r->dr_function ? r->dr_function : "UNKNOWN"; }

void print_report(void *data, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Text is formatted into 1024 bytes, and vsnprintf cuts longer reports. data is taken as a FILE *,
// stdout when NULL, so user data left with a default report must be a FILE * or NULL. A line break
// is added.
void print_report(void *data, const char *fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    std::fprintf(data != nullptr ? static_cast<FILE *>(data) : stdout, "%s\n", text);
}

void report_open(int fd, const dfd_record *r, void *data) {
    print_report(data, "%d - OPENED by %s in %s", fd, by(r), in(r));
}
void report_already_open(int fd, const dfd_record *old, const dfd_record *r, void *data) {
    print_report(data, "%d - ALREADY OPENED by %s in %s [old: %s in %s]", fd, by(r), in(r), by(old),
                 in(old));
}
void report_close(int fd, const dfd_record *o, const dfd_record *c, void *data) {
    // The closing site comes first; the opener follows as function, then label.
    print_report(data, "%d - CLOSED by %s in %s [opened in %s by %s]", fd, by(c), in(c), in(o),
                 by(o));
}
void report_already_close(int fd, const dfd_record *o, const dfd_record *pc, const dfd_record *c,
                          void *data) {
    print_report(data,
                 "%d - ALREADY CLOSED by %s in %s [previous open: %s in %s - previous close: %s "
                 "in %s]",
                 fd, by(c), in(c), by(o), in(o), by(pc), in(pc));
}
void report_never_open(int fd, const dfd_record *c, void *data) {
    print_report(data, "%d - CLOSE of NEVER OPENED by %s in %s", fd, by(c), in(c));
}

template <typename F>
F swap_hook(F &slot, void *&slot_data, F func, void *data, void **previous_data) {
    // Returns the previous function, stores the previous data only when previous_data is given,
    // then installs both. Passing a NULL func restores the default report, which still receives
    // the new data.
    const F previous = slot;
    if (previous_data != nullptr) *previous_data = slot_data;
    slot = func;
    slot_data = data;
    return previous;
}

}  // namespace

// Each hook falls back to its default report when the slot is NULL and passes the slot's data
// either way.
void hook_open(int fd, const dfd_record *r) {
    (hooks.open ? hooks.open : report_open)(fd, r, hooks.open_data);
}
void hook_already_open(int fd, const dfd_record *old, const dfd_record *r) {
    (hooks.already_open ? hooks.already_open : report_already_open)(fd, old, r,
                                                                    hooks.already_open_data);
}
void hook_close(int fd, const dfd_record *o, const dfd_record *c) {
    (hooks.close ? hooks.close : report_close)(fd, o, c, hooks.close_data);
}
void hook_already_close(int fd, const dfd_record *o, const dfd_record *pc, const dfd_record *c) {
    (hooks.already_close ? hooks.already_close : report_already_close)(fd, o, pc, c,
                                                                       hooks.already_close_data);
}
void hook_never_open(int fd, const dfd_record *c) {
    (hooks.never_open ? hooks.never_open : report_never_open)(fd, c, hooks.never_open_data);
}

}  // namespace streamkit

using namespace streamkit;

// Each setter swaps one slot. Reports made from then on, including dfd_init's three opens, go to
// the new function.
extern "C" CORVO_EXPORT dfd_trace_open_func dfd_set_trace_open(dfd_trace_open_func func, void *data,
                                                               void **previous_data) noexcept {
    return swap_hook(hooks.open, hooks.open_data, func, data, previous_data);
}
extern "C" CORVO_EXPORT dfd_already_open_func dfd_set_already_open(dfd_already_open_func func,
                                                                   void *data,
                                                                   void **previous_data) noexcept {
    return swap_hook(hooks.already_open, hooks.already_open_data, func, data, previous_data);
}
extern "C" CORVO_EXPORT dfd_trace_close_func dfd_set_trace_close(dfd_trace_close_func func,
                                                                 void *data,
                                                                 void **previous_data) noexcept {
    return swap_hook(hooks.close, hooks.close_data, func, data, previous_data);
}
extern "C" CORVO_EXPORT dfd_already_close_func
dfd_set_already_close(dfd_already_close_func func, void *data, void **previous_data) noexcept {
    return swap_hook(hooks.already_close, hooks.already_close_data, func, data, previous_data);
}
extern "C" CORVO_EXPORT dfd_never_open_func dfd_set_never_open(dfd_never_open_func func, void *data,
                                                               void **previous_data) noexcept {
    return swap_hook(hooks.never_open, hooks.never_open_data, func, data, previous_data);
}
