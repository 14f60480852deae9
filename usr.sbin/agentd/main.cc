// corvo-agentd: hosts the MIB plug-ins and serves them over SNMP.
//
// Start: parse the command line, initialise the SNMP side (subagent or master), load
// each plug-in and run its init function (it registers its objects and interface
// handlers), feed the interfaces file, register the objects with the agent, open it.
// Then serve until SIGTERM or SIGINT; between requests, run the intervals that fell
// due, read the interfaces file again on SIGHUP and close every interval on SIGUSR1.
#include <dlfcn.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "agentd_internal.h"
#include "agenthost_host.h"
#include "agentsnmp.h"
#include "loadguard.h"

namespace {

volatile sig_atomic_t stop_requested = 0;
volatile sig_atomic_t reload_requested = 0;
volatile sig_atomic_t close_requested = 0;

void on_signal(int sig) {
    if (sig == SIGHUP) {
        reload_requested = 1;
    } else if (sig == SIGUSR1) {
        close_requested = 1;
    } else {
        stop_requested = 1;
    }
}

void install_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: a signal ends the agent's wait, so it is acted on at once.
    for (const int sig : {SIGHUP, SIGUSR1, SIGTERM, SIGINT}) sigaction(sig, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

using plugin_init_fn = int (*)(int, char **);

// Loads one plug-in and runs its init function; false with a message on failure.
bool load_plugin(const agentd::Plugin &p) {
    void *handle = dlopen_lazy(p.path.c_str());
    if (handle == nullptr) {
        std::fprintf(stderr, "corvo-agentd: %s: %s\n", p.path.c_str(), dlerror());
        return false;
    }
    std::vector<std::string> names;
    if (!p.init.empty()) {
        names.push_back(p.init);
    } else {
        names = {"mib_adsl_init", "mib_coll_init"};
    }
    for (const auto &name : names) {
        auto init = reinterpret_cast<plugin_init_fn>(dlsym(handle, name.c_str()));
        if (init == nullptr) continue;
        char *argv[] = {const_cast<char *>(p.path.c_str()), nullptr};
        const int rc = init(1, argv);
        if (rc < 0) {
            std::fprintf(stderr, "corvo-agentd: %s: %s failed (%d)\n", p.path.c_str(), name.c_str(),
                         rc);
            return false;
        }
        return true;
    }
    std::fprintf(stderr, "corvo-agentd: %s: no init function %s\n", p.path.c_str(),
                 p.init.empty() ? "(mib_adsl_init, mib_coll_init)" : p.init.c_str());
    return false;
}

void reload(agentd::InterfaceFeed &feed, const std::string &path) {
    const std::string error = feed.load(path);
    if (error.empty()) {
        std::printf("corvo-agentd: interfaces read from %s\n", path.c_str());
    } else {
        std::fprintf(stderr, "corvo-agentd: %s; keeping the interfaces as they were\n",
                     error.c_str());
    }
    std::fflush(nullptr);
}

}  // namespace

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(agentd::kUsage, stdout);
            return 0;
        }
    }
    const agentd::ParsedOptions parsed = agentd::parse_options(argc, argv);
    if (!parsed.options) {
        std::fprintf(stderr, "corvo-agentd: %s\n%s", parsed.error.c_str(), agentd::kUsage);
        return 2;
    }
    const agentd::Options &o = *parsed.options;
    install_signals();
    // The agent names objects by number: the MIB text files of the SNMP library's
    // default search path are not read, unless MIBS asks for some.
    setenv("MIBS", "", 0);
    agenthost_trace_echo(o.trace ? 1 : 0);
    if (o.interval != 0) agenthost_intstats_set_length(o.interval);
    if (o.cache_seconds >= 0) agenthost_set_cache_window(static_cast<uint32_t>(o.cache_seconds), 0);

    agentsnmp_config config{};
    config.as_role = o.agentx.empty() ? AGENTSNMP_MASTER : AGENTSNMP_SUBAGENT;
    config.as_address = o.agentx.empty() ? o.listen.c_str() : o.agentx.c_str();
    config.as_name = o.name.c_str();
    config.as_conf = o.config.empty() ? nullptr : o.config.c_str();
    if (const int rc = agentsnmp_init(&config); rc != 0) {
        std::fprintf(stderr, "corvo-agentd: the SNMP agent cannot start: %s\n", std::strerror(rc));
        return 1;
    }
    agentsnmp_sync_clock();
    for (const auto &p : o.plugins) {
        if (!load_plugin(p)) return 1;
    }
    agentd::InterfaceFeed feed;
    if (!o.interfaces.empty()) reload(feed, o.interfaces);
    if (agentsnmp_register() < 0) {
        std::fprintf(stderr, "corvo-agentd: the SNMP agent refused a registration\n");
        return 1;
    }
    if (const int rc = agentsnmp_open(); rc != 0) {
        std::fprintf(stderr, "corvo-agentd: cannot serve on %s: %s\n", config.as_address,
                     std::strerror(rc));
        return 1;
    }
    std::printf("corvo-agentd: ready, %d objects\n", agenthost_reg_count());
    std::fflush(nullptr);

    while (!stop_requested) {
        agentsnmp_process(1);
        agentsnmp_sync_clock();
        feed.poll();
        if (reload_requested) {
            reload_requested = 0;
            if (!o.interfaces.empty()) reload(feed, o.interfaces);
        }
        if (close_requested) {
            close_requested = 0;
            const int n = agenthost_intstats_close_now(0);
            std::printf("corvo-agentd: closed the current interval of %d lines\n", n);
            std::fflush(nullptr);
        }
        agenthost_intstats_run_due();
    }
    agentsnmp_shutdown();
    std::printf("corvo-agentd: stopped\n");
    return 0;
}
