// corvo-agentd's command line: what it takes and what it refuses.
#include <gtest/gtest.h>

#include "agentd_internal.h"

namespace {

// Builds argv as main receives it: the program name first, char pointers into the strings that
// args holds by value for the whole call, and a trailing null that argc does not count.
agentd::ParsedOptions parse(std::vector<std::string> args) {
    args.insert(args.begin(), "corvo-agentd");
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return agentd::parse_options(static_cast<int>(args.size()), argv.data());
}

// A plug-in argument is split at its colon into path and init function. Without a colon, init is
// empty. --cache-seconds 0 is accepted, and --trace takes no value.
TEST(AgentdOptions, SubagentWithPluginsAndSettings) {
    const auto r = parse({"--agentx", "/tmp/x.sock", "--interfaces", "if.txt", "--interval", "60",
                          "--cache-seconds", "0", "--trace", "/lib/libloopmib.so",
                          "/lib/libgathermib.so:mib_coll_init"});
    ASSERT_TRUE(r.options) << r.error;
    const auto &o = *r.options;
    EXPECT_EQ(o.agentx, "/tmp/x.sock");
    EXPECT_TRUE(o.listen.empty());
    EXPECT_EQ(o.interfaces, "if.txt");
    EXPECT_EQ(o.interval, 60u);
    EXPECT_EQ(o.cache_seconds, 0);
    EXPECT_TRUE(o.trace);
    ASSERT_EQ(o.plugins.size(), 2u);
    EXPECT_EQ(o.plugins[0].path, "/lib/libloopmib.so");
    EXPECT_EQ(o.plugins[0].init, "");
    EXPECT_EQ(o.plugins[1].path, "/lib/libgathermib.so");
    EXPECT_EQ(o.plugins[1].init, "mib_coll_init");
}

// Each command line must be refused with an error containing its message. Options given after the
// plug-in path are still parsed and checked. "5x" is refused the same way as an out-of-range 0.
// --interval runs from 1 to 86400 and --cache-seconds from 0 to 86400. A value-taking option at
// the very end reports its missing value.
TEST(AgentdOptions, RefusedCommandLinesSayWhy) {
    const std::pair<std::vector<std::string>, const char *> cases[] = {
        {{"p.so"}, "give one of --agentx and --listen"},
        {{"--agentx", "a", "--listen", "udp:127.0.0.1:1", "p.so"}, "give one of"},
        {{"--listen", "udp:127.0.0.1:1"}, "no plug-in library given"},
        {{"--listen", "udp:127.0.0.1:1", "p.so", "--interval", "0"}, "from 1 to 86400"},
        {{"--listen", "udp:127.0.0.1:1", "p.so", "--interval", "5x"}, "from 1 to 86400"},
        {{"--listen", "udp:127.0.0.1:1", "p.so", "--cache-seconds", "-1"}, "from 0 to 86400"},
        {{"--listen", "udp:127.0.0.1:1", "p.so", "--interfaces"}, "--interfaces needs a value"},
        {{"--listen", "udp:127.0.0.1:1", "p.so", "--bogus"}, "unknown option --bogus"},
    };
    for (const auto &[args, message] : cases) {
        const auto r = parse(args);
        EXPECT_FALSE(r.options) << message;
        EXPECT_NE(r.error.find(message), std::string::npos) << r.error;
    }
}

}  // namespace
