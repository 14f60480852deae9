// The configuration tests run in private mount, IPC and network namespaces: a
// tmpfs on /var holds the engines' files, the satellite lock and the exported
// satellite configurations, and loopback serves the simulated engines.
#include <gtest/gtest.h>

#include "config_e2e_fixture.h"
#include "netns.h"
#include "tool_support/private_var.h"

int main(int argc, char **argv) {
    std::string why = tool_support::enter_private_var();
    if (why.empty()) why = netns::loopback_up();
    confige2e::skip_reason() = why;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
