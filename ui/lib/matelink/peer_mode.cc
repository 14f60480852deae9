// Peer mode: while the library talks to another engine the XML layer's methods
// are the peer session's, and a broken connection raises SIGPIPE, which is
// caught here.
#include <signal.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "fleetview.h"
#include "grapnel.h"
#include "peer_internal.h"
#include "strutil.h"

namespace matelink {
namespace {

struct PeerMode {
    bool on = false;
    xml_get_method_t saved_get = nullptr;
    xml_eof_method_t saved_eof = nullptr;
    xml_send_method_t saved_send = nullptr;
    struct sigaction saved_pipe = {};
    char connected[kNameSize] = {};
    const mgmt_peer *last_peer = nullptr;  // the session of the latest peer-mode period
};

PeerMode g_mode;

// The handler only notes the break; it is told once peer mode is left, where the
// text reaches the client instead of the broken peer.
volatile sig_atomic_t g_broken = 0;
bool g_broken_told = false;

extern "C" void re_sigpipe_handler(int) { g_broken = 1; }

}  // namespace

bool in_peer_mode() { return g_mode.on; }

const char *connected_name() { return g_mode.connected; }

bool broken() { return g_broken != 0; }

void clear_broken() {
    g_broken = 0;
    g_broken_told = false;
}

void tell_broken() {
    if (g_mode.on || g_broken == 0 || g_broken_told) return;
    g_broken_told = true;
    cs_error("Connection to %s has been broken",
             g_mode.connected[0] != '\0' ? g_mode.connected : "unknown");
}

void re_set_connected_name(const char *name) {
    if (name == nullptr) {
        g_mode.connected[0] = '\0';
        return;
    }
    int found = 0;
    const int skip = platform_hook_vcall("skip_this_api", 0, &found);
    if ((found && skip == 0) || mchassis_re_set_connected_name(name, g_mode.connected) == 0)
        strlcpy(g_mode.connected, name, sizeof g_mode.connected);
}

void re_xml_enter_peer(mgmt_peer *peer) {
    if (g_mode.on) return;
    // A break belongs to the session it happened on: talking to another one
    // starts unbroken, or one lost engine would fail every later engine's work.
    if (peer != g_mode.last_peer) clear_broken();
    g_mode.last_peer = peer;
    g_mode.saved_get = xml_set_get_method(mgmt_peer_get_xml);
    g_mode.saved_eof = xml_set_eof_method(mgmt_peer_eof);
    g_mode.saved_send = xml_set_send_method(mgmt_peer_send_line);
    re_set_connected_name(peer != nullptr ? mgmt_peer_name(peer) : nullptr);
    struct sigaction sa = {};
    sa.sa_handler = re_sigpipe_handler;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, &g_mode.saved_pipe);
    g_mode.on = true;
}

void re_xml_leave_peer() {
    if (!g_mode.on) return;
    xml_set_get_method(g_mode.saved_get);
    xml_set_eof_method(g_mode.saved_eof);
    xml_set_send_method(g_mode.saved_send);
    sigaction(SIGPIPE, &g_mode.saved_pipe, nullptr);
    g_mode.on = false;
    tell_broken();
    g_mode.connected[0] = '\0';
}

void tell(int report, const char *fmt, ...) {
    if (report == 0) return;
    re_xml_leave_peer();
    va_list ap;
    va_start(ap, fmt);
    char text[1024];
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (report == 1)
        cs_warning("%s", text);
    else
        cs_error("%s", text);
}

int hook_flag(const char *name, int *found) {
    int f = 0;
    const int result = platform_hook_vcall(name, 0, &f);
    if (found != nullptr) *found = f;
    return f ? result : 0;
}

}  // namespace matelink
