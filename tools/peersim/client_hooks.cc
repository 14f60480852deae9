// client_hooks.cc - the platform hooks that lead an engine to simulated engines.
#include "client_hooks.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "grapnel.h"

namespace peersim {

namespace {

// Process-wide, without locking; set_engine_addresses replaces it whole.
std::vector<std::pair<std::string, std::string>> &table() {
    static std::vector<std::pair<std::string, std::string>> t;
    return t;
}

std::vector<std::pair<std::string, std::string>> &roots() {
    static std::vector<std::pair<std::string, std::string>> t;
    return t;
}

std::vector<std::string> &rcmds() {
    static std::vector<std::string> log;
    return log;
}

// The address of an engine in network order, 0 when it is unknown.
in_addr_t lookup(const char *name) {
    if (!name) return 0;
    for (const auto &[engine, address] : table()) {
        in_addr a{};
        if (engine == name && inet_pton(AF_INET, address.c_str(), &a) == 1) return a.s_addr;
    }
    return 0;
}

// Copies sizeof(T) bytes from the TLV's data, so for a pointer type it yields the stored pointer
// itself. When the lookup returns null, T's zero value (nullptr or 0) is returned.
template <typename T> T value(platform_hook_tlv *args, const char *name, unsigned type) {
    void *v = platform_hook_data_tlv_get(args, name, type);
    T out{};
    if (v) std::memcpy(&out, v, sizeof out);
    return out;
}

// Ignores its arguments and only creates the socket; connecting is left to the caller.
int iri_socket(platform_hook_tlv *) { return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }

// The internal-bus address of an engine is its IPv4 address, written in network order.
int ibus_gethostbyname(platform_hook_tlv *args) {
    // "addr" points at the caller's storage. -1 when that pointer is missing or the name is
    // unknown, and nothing is written then.
    auto *out = value<uint32_t *>(args, "addr", PLATFORM_HOOK_TYPE_PTR);
    const in_addr_t addr = lookup(value<const char *>(args, "re_name", PLATFORM_HOOK_TYPE_STRING));
    if (!out || addr == 0) return -1;
    *out = addr;
    return 0;
}

// The network-order address is returned as the hook's int result, 0 for an unknown engine.
int re_address(platform_hook_tlv *args) {
    return static_cast<int>(
        lookup(value<const char *>(args, "re_name", PLATFORM_HOOK_TYPE_OPAQUE)));
}

// Copies src_path to dst_path "ENGINE:PATH": PATH inside the engine's root, which
// it may not leave. 0 on success, 1 on failure.
int rcp_wait_file(platform_hook_tlv *args) {
    const char *src = value<const char *>(args, "src_path", PLATFORM_HOOK_TYPE_STRING);
    const char *dst = value<const char *>(args, "dst_path", PLATFORM_HOOK_TYPE_STRING);
    if (!src || !dst) return 1;
    const std::string target = dst;
    const std::size_t colon = target.find(':');
    if (colon == std::string::npos) return 1;
    const std::string engine = target.substr(0, colon);
    const std::filesystem::path path =
        std::filesystem::path(target.substr(colon + 1)).lexically_normal();
    // Normalised, an absolute path cannot climb above "/": it stays inside the root.
    if (!path.is_absolute()) return 1;
    for (const auto &[name, root] : roots()) {
        if (name != engine) continue;
        const std::filesystem::path to = std::filesystem::path(root) / path.relative_path();
        std::error_code ec;
        std::filesystem::create_directories(to.parent_path(), ec);
        std::filesystem::copy_file(src, to, std::filesystem::copy_options::overwrite_existing, ec);
        return ec ? 1 : 0;
    }
    return 1;
}

// rcmd: "<stderr port>\0<local user>\0<remote user>\0<command>\0", then one byte: 0
// accepted, else a message follows.
int rcmd(platform_hook_tlv *args) {
    char **host = value<char **>(args, "ahost", PLATFORM_HOOK_TYPE_PTR);
    const auto port = value<uint32_t>(args, "rport", 5);
    const char *locuser = value<const char *>(args, "locuser", PLATFORM_HOOK_TYPE_STRING);
    const char *remuser = value<const char *>(args, "remuser", PLATFORM_HOOK_TYPE_STRING);
    const char *cmd = value<const char *>(args, "cmd", PLATFORM_HOOK_TYPE_STRING);
    if (!host || !*host || !locuser || !remuser || !cmd) return -1;
    // Logged before connecting, so failed attempts also appear in rcmd_log.
    rcmds().push_back(std::string(*host) + ": " + cmd);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = static_cast<in_port_t>(port);  // the service port, in network order
    sa.sin_addr.s_addr = lookup(*host);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // "0" as the stderr port means no separate error connection is asked for.
    std::string request = std::string("0") + '\0' + locuser + '\0' + remuser + '\0' + cmd + '\0';
    // Starts non-zero, so a failed or short read counts as a refusal.
    char answer = 1;
    if (sa.sin_addr.s_addr == 0 || connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
        write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()) ||
        read(fd, &answer, 1) != 1 || answer != 0) {
        close(fd);
        return -1;
    }
    // The caller owns the connected descriptor.
    return fd;
}

}  // namespace

void set_engine_addresses(const std::vector<std::pair<std::string, std::string>> &t) {
    table() = t;
}

void set_engine_roots(const std::vector<std::pair<std::string, std::string>> &t) { roots() = t; }

// Stops at the first hook that fails; those registered before it stay registered.
std::string register_client_hooks(bool with_rcmd) {
    if (platform_hook_register("iri_socket", iri_socket) != 0) return "iri_socket";
    if (platform_hook_register("re_address", re_address) != 0) return "re_address";
    if (platform_hook_register("ui_hook_ibus_gethostbyname", ibus_gethostbyname) != 0) {
        return "ui_hook_ibus_gethostbyname";
    }
    if (platform_hook_register("ui_hook_rcp_wait_file", rcp_wait_file) != 0) {
        return "ui_hook_rcp_wait_file";
    }
    if (with_rcmd && platform_hook_register("ui_hook_rcmd_rt", rcmd) != 0) return "ui_hook_rcmd_rt";
    return {};
}

const std::vector<std::string> &rcmd_log() { return rcmds(); }

void clear_rcmd_log() { rcmds().clear(); }

}  // namespace peersim
