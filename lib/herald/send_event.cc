// Sending an event: the text, the attribute-value list and the header become one
// message for the event daemon; LOG_PERROR and LOG_CONS add copies for people.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include "corvo/errno_guard.h"
#include "corvo/text_builder.h"
#include "corvo/unique_fd.h"
#include "herald_internal.h"
#include "insist.h"

namespace herald {
namespace {

// Keeps the low ten bits of the priority: three severity bits and the seven-bit facility field
// under kFacilityField. For example, LOG_ERR (3) passed alone has no facility bits, so the
// client's facility is ORed in; with the default LOG_USER (8) it becomes 11.
constexpr int kPriorityBits = 0x3ff;
constexpr int kFacilityField = 0x3f8;
constexpr std::size_t kLineSize = 2048;
constexpr char kConsolePath[] = "/dev/console";

// The message text through the daemon's formatter, "%m" first replaced by the
// error text of the call.
void format_text(const char *format, va_list ap, char (&text)[EVENT_TEXT_MAX + 1]) {
    // Used only when the format holds "%m"; format then points into it, so it must live until the
    // formatter call below.
    char expanded[EVENT_TEXT_MAX + 1];
    if (std::strstr(format, "%m") != nullptr) {
        // saved_errno holds the errno taken on entry to _event_send_vsyslog, so earlier calls
        // cannot change which error "%m" names.
        expand_percent_m(format, std::strerror(g_client.saved_errno), expanded, sizeof expanded);
        format = expanded;
    }
    // Formats from a copy so ap is left unread for the attribute-value list built later from the
    // same arguments.
    va_list copy;
    va_copy(copy, ap);
    // Leaves an empty text if the formatter writes nothing.
    text[0] = '\0';
    libevent_vsnprintf_func(text, sizeof text, format, copy);
    va_end(copy);
    // Ends the text at its last byte whatever the formatter left there.
    text[EVENT_TEXT_MAX] = '\0';
}

// Event messages up to this size are built on the stack; larger ones (long tags,
// sender names or extra strings) on the heap.
constexpr std::size_t kLocalMessage = 2048;

void event_sendto_eventd(int priority, const char *tag, const char *extra, const char *const *names,
                         const timeval &tv, const char *format, va_list ap, const char *text) {
    // Starts from the client's options; write_avlist may OR further bits in from a leading flag
    // name, and the result goes into the header's flags.
    int flags = g_client.options;
    char avlist[EVENT_AVLIST_SIZE];
    if (names != nullptr) {
        va_list copy;
        va_copy(copy, ap);
        write_avlist(names, format, copy, &flags, avlist);
        va_end(copy);
    }

    EventFields f;
    // The header carries the time, priority, pid and flags as 32-bit fields, so each is cast down.
    f.seconds = static_cast<std::uint32_t>(tv.tv_sec);
    f.microseconds = static_cast<std::uint32_t>(tv.tv_usec);
    f.priority = static_cast<std::uint32_t>(priority);
    f.pid = static_cast<std::uint32_t>(process_id());
    f.flags = static_cast<std::uint32_t>(flags);
    f.tag = tag;
    f.sender = current_sender();
    f.text = text;
    f.avlist = names != nullptr ? avlist : nullptr;
    f.extra = extra;
    // The plan caps the string lengths so no u16 length can wrap. For example, a TLV total of 500
    // makes a 540-byte message, built on the stack; a total of 3000 makes 3040 bytes, which is
    // over kLocalMessage and goes to the heap.
    const EventLayout layout = plan_event_message(f);
    const std::size_t total_tlv_len = layout.tlv_total;
    const std::size_t size = EVENT_MSG_HEADER_SIZE + total_tlv_len;
    unsigned char local[kLocalMessage];
    unsigned char *msg =
        size <= sizeof local ? local : static_cast<unsigned char *>(std::malloc(size));
    // A failed allocation drops the event: nothing is sent and nothing reaches the system logger.
    if (msg == nullptr) return;
    const std::size_t tlv_len = write_event_message(f, layout, msg);
    // The writer must fill exactly the planned bytes, or the datagram would carry bytes that were
    // never written.
    INSIST(tlv_len == total_tlv_len);
    // deliver_event copies any message that has to wait, so the stack or heap buffer may be
    // released right after.
    deliver_event(msg, static_cast<int>(size), priority, text);
    if (msg != local) std::free(msg);
}

// The line people see on standard error and the console, "sender[pid]: text". It
// shares its 2048-byte area with the "<pri>sec=... usec=... " prefix of the event
// and is cut where that area ends.
struct VisibleLine {
    // Holds the event prefix followed by the visible part; start and len describe only the visible
    // part.
    char area[kLineSize];
    const char *start = area;
    std::size_t len = 0;
};

void make_visible_line(VisibleLine &line, int priority, const timeval &tv, const char *sender,
                       const char *text) {
    corvo::TextBuilder out(line.area);
    out.format("<%d>", priority);
    out.format("sec=%ld usec=%lu ", static_cast<long>(tv.tv_sec),
               static_cast<unsigned long>(tv.tv_usec));
    // Marks where the prefix ends; everything after it is what people see.
    const std::size_t visible = out.size();
    out.append(sender);
    if (g_client.options & LOG_PID) out.format("[%d]", static_cast<int>(process_id()));
    out.append(": ");
    out.append(text);
    line.start = line.area + visible;
    line.len = out.size() - visible;
}

void write_stderr(const VisibleLine &line) {
    // Sends the line and its newline in one writev; the result is ignored.
    iovec iov[2] = {{const_cast<char *>(line.start), line.len}, {const_cast<char *>("\n"), 1}};
    (void)!writev(STDERR_FILENO, iov, 2);
}

void write_console(const timeval &tv, const VisibleLine &line) {
    // Opened for each message, without blocking and without becoming the controlling terminal;
    // UniqueFd closes it on return, and a failed open skips the console.
    const corvo::UniqueFd fd(open(kConsolePath, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return;
    char when[256];
    tm local{};
    const time_t seconds = tv.tv_sec;
    localtime_r(&seconds, &local);
    // Puts local month, day and time in front of the line; the console gets "\r\n" as its line
    // end.
    const std::size_t wlen = std::strftime(when, sizeof when, "%b %e %T ", &local);
    iovec iov[3] = {
        {when, wlen}, {const_cast<char *>(line.start), line.len}, {const_cast<char *>("\r\n"), 2}};
    (void)!writev(fd.get(), iov, 3);
}

}  // namespace
}  // namespace herald

using namespace herald;

extern "C" CORVO_EXPORT void _event_send_vsyslog(int priority, const char *tag, const char *extra,
                                                 const char *const *names, const char *format,
                                                 va_list ap) noexcept {
    const corvo::ErrnoGuard keep_errno;
    // The errno of the caller, kept before any call here can change it, is the one "%m" expands
    // to.
    g_client.saved_errno = keep_errno.saved();
    priority &= kPriorityBits;
    // Each severity has one mask bit. The default 0xff passes all eight severities; a mask of 0x0f
    // passes LOG_ERR (3) but returns at once for LOG_WARNING (4).
    if ((g_client.mask & (1 << (priority & 7))) == 0) return;
    if ((priority & kFacilityField) == 0) priority |= g_client.facility;
    const char *sender = current_sender();
    if (format == nullptr) format = "";
    timeval tv{};
    // Falls back to whole seconds when gettimeofday fails.
    if (gettimeofday(&tv, nullptr) != 0) {
        tv.tv_sec = time(nullptr);
        tv.tv_usec = 0;
    }

    char text[EVENT_TEXT_MAX + 1];
    format_text(format, ap, text);
    const int options = g_client.options;
    VisibleLine line;
    // The visible line is built only when stderr or the console needs it.
    if (options & (LOG_PERROR | LOG_CONS)) make_visible_line(line, priority, tv, sender, text);
    if (options & LOG_PERROR) write_stderr(line);
    event_sendto_eventd(priority, tag, extra, names, tv, format, ap, text);
    // Written whether or not the event daemon took the event.
    if (options & LOG_CONS) write_console(tv, line);
}

// A weak alias, so a strong definition of event_send_vsyslog elsewhere takes precedence while
// _event_send_vsyslog stays callable.
extern "C" CORVO_EXPORT void event_send_vsyslog(int priority, const char *tag, const char *extra,
                                                const char *const *names, const char *format,
                                                va_list ap) noexcept
    __attribute__((weak, alias("_event_send_vsyslog")));

extern "C" CORVO_EXPORT void event_send_syslog(int priority, const char *tag,
                                               const char *const *names, const char *format,
                                               ...) noexcept {
    va_list ap;
    va_start(ap, format);
    // The variadic form sends no extra string.
    _event_send_vsyslog(priority, tag, nullptr, names, format, ap);
    va_end(ap);
}
