// The hooks that lead an engine's connections to simulated engines, called as the
// peer-engine library calls them.
#include <arpa/inet.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "client_hooks.h"
#include "grapnel.h"

namespace {

namespace fs = std::filesystem;

class PeersimClientHooks : public ::testing::Test {
protected:
    // Runs before each test: it maps re0 and re1 to loopback addresses and requires hook
    // registration to report no error, which the empty string means.
    void SetUp() override {
        platform_hooks_init("peersim-test");  // the registry, as fleetview makes it when loaded
        peersim::set_engine_addresses({{"re0", "127.0.0.1"}, {"re1", "127.0.0.2"}});
        ASSERT_EQ(peersim::register_client_hooks(true), "");
    }
};

TEST_F(PeersimClientHooks, NamesResolveToTheEnginesAddressesInNetworkOrder) {
    // Every hook call below gets `found` as its last argument, and the loop expects it to be 1
    // after each call, for a known name and an unknown one alike.
    int found = 0;
    for (const auto &[name, text] :
         {std::pair<const char *, const char *>{"re1", "127.0.0.2"}, {"nosuch", nullptr}}) {
        SCOPED_TRACE(name);
        const int got =
            platform_hook_vcall("re_address", 2, PLATFORM_HOOK_TYPE_OPAQUE, "re_name", name,
                                PLATFORM_HOOK_TYPE_PTR, "re_address_string", nullptr, &found);
        EXPECT_EQ(found, 1);
        in_addr want{};
        // For the unknown name `want` stays all zero, so both hooks must then give a zero address.
        if (text) inet_pton(AF_INET, text, &want);
        EXPECT_EQ(static_cast<uint32_t>(got), want.s_addr);

        uint32_t bus = 0;
        const int r =
            platform_hook_vcall("ui_hook_ibus_gethostbyname", 2, PLATFORM_HOOK_TYPE_PTR, "addr",
                                &bus, PLATFORM_HOOK_TYPE_STRING, "re_name", name, &found);
        // The name lookup hook returns 0 for a known engine and -1 for an unknown one, and writes
        // the address in network order through the pointer.
        EXPECT_EQ(r, text ? 0 : -1);
        EXPECT_EQ(bus, want.s_addr);
    }
    // This hook takes no arguments; the test only checks for a non-negative descriptor and then
    // closes it.
    const int fd = platform_hook_vcall("iri_socket", 0, &found);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
}

TEST_F(PeersimClientHooks, CopiesLandInsideTheEnginesRoot) {
    char tmpl[] = "/tmp/peersim-hooks-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    peersim::set_engine_roots({{"re1", dir + "/re1"}});
    const std::string src = dir + "/scripts.tgz";
    std::ofstream(src) << "archive";
    auto copy = [&](const char *dst) {
        // Arguments come as type, name and value triples, six of them, ended by nullptr.
        return platform_hook_vcall("ui_hook_rcp_wait_file", 6, PLATFORM_HOOK_TYPE_STRING,
                                   "src_path", src.c_str(), PLATFORM_HOOK_TYPE_STRING, "dst_path",
                                   dst, 2, "recursive", 0, 6, "wait_sec", 60, 2, "keepalive", 0, 2,
                                   "nofork", 0, nullptr);
    };
    // The text after "re1:" is placed under the engine's root, and the hook must create the
    // var/tmp directories there itself.
    EXPECT_EQ(copy("re1:/var/tmp/scripts_1.tgz"), 0);
    std::ifstream in(dir + "/re1/var/tmp/scripts_1.tgz");
    std::string text;
    EXPECT_TRUE(std::getline(in, text));
    EXPECT_EQ(text, "archive");
    // Climbing above "/" stays at the root's top.
    EXPECT_EQ(copy("re1:/var/../../../x"), 0);
    EXPECT_TRUE(fs::exists(dir + "/re1/x"));
    // A relative path after the colon, an engine with no root and a destination without a colon
    // must all fail.
    EXPECT_NE(copy("re1:relative"), 0);
    EXPECT_NE(copy("re0:/var/tmp/x"), 0);  // re0 has no root
    EXPECT_NE(copy("no-colon"), 0);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
