// The credentials exchange that makes a new session usable, and the settings it
// reads: the privilege user and a ready-made authentication environment.
#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "grapnel.h"
#include "mgmt_tags.h"
#include "peer_internal.h"
#include "streamkit.h"
#include "strutil.h"

namespace matelink {
namespace {

constexpr int kExchangeSeconds = 10;
constexpr size_t kEnvSize = 1024;

char *g_privilege_user = nullptr;
char *g_auth_env = nullptr;
char *g_other_re_url = nullptr;

// The environment asserted to the peer: user, login name, host, agent, terminal,
// current directory and process ids. It is sent to the peer only, never logged.
int re_build_auth_env(char *buffer, size_t size, const char *host, const passwd *pw,
                      const char *tty) {
    char *const end = buffer + size;
    buffer[0] = '\0';
    char *p = straddquoted(buffer, size, "user", pw->pw_name);
    const char *login = getlogin();
    if (p != nullptr)
        p = straddquoted(p, static_cast<size_t>(end - p), "logname",
                         login != nullptr ? login : pw->pw_name);
    if (p != nullptr && host[0] != '\0')
        p = straddquoted(p, static_cast<size_t>(end - p), "host", host);
    if (p != nullptr) p = straddquoted(p, static_cast<size_t>(end - p), "agent", "opsd");
    if (p != nullptr && tty != nullptr)
        p = straddquoted(p, static_cast<size_t>(end - p), "tty", tty);
    if (p != nullptr) {
        char cwd[1024];
        const char *dir = cs_client_data.cc_cwd;
        if (dir == nullptr) dir = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/";
        p = straddquoted(p, static_cast<size_t>(end - p), "current-directory", dir);
    }
    if (p != nullptr) p = snprintf_safe(p, end, " pid %d", static_cast<int>(getpid()));
    if (p != nullptr) p = snprintf_safe(p, end, " ppid %d", static_cast<int>(getppid()));
    if (p == nullptr) return -1;
    platform_hook_vcall("add_env_options", 2, PLATFORM_HOOK_TYPE_DATA, "cp", p,
                        PLATFORM_HOOK_TYPE_DATA, "ep", end, nullptr);
    return 0;
}

// Reads the reply to ".set auth environment" through its end; an error inside
// it is not a failure here (the first real request fails cleanly instead).
void drain_reply(mgmt_peer *peer) {
    int type = 0;
    char *name = nullptr;
    char *attributes = nullptr;
    int options = XML_INPUT_MULTILINE | XML_INPUT_PREFIXED;
    while (xml_input_match(peer, 0, &type, &name, &attributes, &options) != 0) {
        if (name == nullptr) continue;
        if (type == FBUF_XML_CLOSE && std::strcmp(name, MGMT_TAG_REPLY) == 0) return;
    }
}

bool exchange(mgmt_peer *peer, int send_env, const passwd *pw) {
    char host[256];
    if (gethostname(host, sizeof host) != 0) host[0] = '\0';
    host[sizeof host - 1] = '\0';
    const char *tty = ttyname(2);

    int one = 1;
    if (xml_initial_handshake(peer, host, &one, 64) != 0) return false;
    if (!send_env) return true;

    char env[kEnvSize];
    if (g_auth_env != nullptr)
        strlcpy(env, g_auth_env, sizeof env);
    else if (re_build_auth_env(env, sizeof env, host, pw, tty) != 0)
        return false;
    const int sent =
        xml_send_rpc(peer, XML_OPT_TAG, "command", nullptr, ".set auth environment%s", env);
    explicit_bzero(env, sizeof env);
    if (sent != 0) return false;
    drain_reply(peer);
    return true;
}

}  // namespace

int re_exchange_credentials(mgmt_peer *peer, int send_env) {
    const passwd *pw =
        g_privilege_user != nullptr ? getpwnam(g_privilege_user) : getpwuid(getuid());
    if (pw == nullptr) {
        re_xml_leave_peer();
        return 1;
    }
    re_xml_enter_peer(peer);
    const int saved = mgmt_peer_set_stream_in_timeout(peer, kExchangeSeconds);
    const bool ok = exchange(peer, send_env, pw);
    mgmt_peer_set_stream_in_timeout(peer, saved);
    re_xml_leave_peer();
    return ok ? 0 : 1;
}

void set_other_re_url(const char *text) {
    char *copy = text != nullptr ? strdup(text) : nullptr;
    std::free(g_other_re_url);
    g_other_re_url = copy;
}

}  // namespace matelink

using namespace matelink;

extern "C" CORVO_EXPORT const char *get_other_re_url(void) noexcept { return g_other_re_url; }

extern "C" CORVO_EXPORT void clear_other_re_url(void) noexcept {
    std::free(g_other_re_url);
    g_other_re_url = nullptr;
}

extern "C" CORVO_EXPORT char *get_cmd_privilege_user(void) noexcept { return g_privilege_user; }

extern "C" CORVO_EXPORT char *set_cmd_privilege_user(const char *user) noexcept {
    char *previous = g_privilege_user;
    g_privilege_user = user != nullptr ? strdup(user) : nullptr;
    return previous;
}

extern "C" CORVO_EXPORT void clear_cmd_privilege_user(char *value) noexcept {
    std::free(g_privilege_user);
    g_privilege_user = value;
}

extern "C" CORVO_EXPORT const char *get_auth_env(void) noexcept { return g_auth_env; }

extern "C" CORVO_EXPORT const char *set_auth_env(const char *text) noexcept {
    char *copy = text != nullptr ? strdup(text) : nullptr;
    if (g_auth_env != nullptr) {
        explicit_bzero(g_auth_env, std::strlen(g_auth_env));
        std::free(g_auth_env);
    }
    g_auth_env = copy;
    return copy;
}

extern "C" CORVO_EXPORT void clear_auth_env(void) noexcept {
    if (g_auth_env != nullptr) {
        explicit_bzero(g_auth_env, std::strlen(g_auth_env));
        std::free(g_auth_env);
    }
    g_auth_env = nullptr;
}
