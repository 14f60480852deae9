// This engine's client-facing work on engines played by the peer-engine
// simulator, over loopback TCP in a private network namespace: commands
// forwarded to several engines at once, and commits synchronized to the other
// engine, compared by the exact requests each engine received and by what the
// client session received.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "cfgdb.h"
#include "chassis.h"
#include "client_hooks.h"
#include "matelink.h"
#include "mgmt_session.h"
#include "netns.h"
#include "peersim.h"
#include "peersim_process.h"
#include "strutil.h"
#include "grapnel.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string &skip_reason() {
    static std::string reason = "the test program did not enter its network namespace";
    return reason;
}

std::vector<std::string> reports() {
    std::vector<std::string> out;
    for (int i = 0; i < mgmt_report_count(); ++i) out.emplace_back(mgmt_report_text(i, nullptr));
    return out;
}

// The credentials request each session opens with, up to its first line end.
std::string without_credentials(const std::string &transcript) {
    const std::string env = "<rpc><command>.set auth environment";
    std::string out;
    size_t at = 0;
    while (at < transcript.size()) {
        size_t end = transcript.find('\n', at);
        end = end == std::string::npos ? transcript.size() : end + 1;
        if (transcript.compare(at, env.size(), env) != 0) out += transcript.substr(at, end - at);
        at = end;
    }
    return out;
}

class SyncEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!skip_reason().empty()) GTEST_SKIP() << skip_reason();
        signal(SIGPIPE, SIG_IGN);
        char tmpl[] = "/tmp/matelink-sync-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        config_.transcript_dir = dir_;
        mgmt_report_clear();
        cs_client_data = cs_client{};
        chassis_profile_set(nullptr);
        peersim::set_engine_addresses({{"re0", "127.0.0.1"}, {"re1", "127.0.0.2"}});
        ASSERT_EQ(peersim::register_client_hooks(false), "");
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, client_fds_), 0);
        client_ = mgmt_peer_create(fdopen(client_fds_[0], "r"), fdopen(dup(client_fds_[0]), "w"),
                                   "client", 0);
        ASSERT_NE(client_, nullptr);
        mgmt_client_set(client_);
        re_multi_chassis_result_emit(client_, RE_MULTI_RESET);
    }
    void TearDown() override {
        if (!skip_reason().empty()) return;
        EXPECT_EQ(mgmt_peer_methods_installed(), 0) << "peer mode left on";
        EXPECT_EQ(mgmt_report_in_peer_mode(), 0) << "a report went out in peer mode";
        mgmt_client_set(nullptr);
        cfgdb_request_free(request_);
        if (client_ != nullptr) mgmt_peer_close(client_);
        close(client_fds_[1]);
        if (sim_.pid() > 0) {
            EXPECT_EQ(sim_.stop(), 0) << sim_.log();
        }
        chassis_profile_set(nullptr);
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    // Engines re0, re1, ... on 127.0.0.1, 127.0.0.2, ... with these scripts.
    void start(const std::vector<std::string> &scripts) {
        std::vector<std::pair<std::string, std::string>> engines;
        for (std::size_t i = 0; i < scripts.size(); ++i)
            engines.emplace_back("re" + std::to_string(i), scripts[i]);
        start_named(engines);
    }
    // Engines by name and script, on 127.0.0.1, 127.0.0.2, ...
    void start_named(const std::vector<std::pair<std::string, std::string>> &engines) {
        std::vector<std::pair<std::string, std::string>> addresses;
        for (std::size_t i = 0; i < engines.size(); ++i) {
            peersim::EngineConfig e;
            e.name = engines[i].first;
            e.address = "127.0.0." + std::to_string(i + 1);
            e.script = engines[i].second;
            addresses.emplace_back(e.name, e.address);
            e.root = dir_ + "/" + e.name;
            fs::create_directories(e.root);
            config_.engines.push_back(e);
        }
        peersim::set_engine_addresses(addresses);
        ASSERT_EQ(sim_.start(config_), "");
    }

    ddl_request *request(const char *command) {
        cfgdb_request_free(request_);
        request_ = cfgdb_request_new(client_, command);
        return request_;
    }

    // The requests an engine received, without the credentials; waits (up to 5 s)
    // until the session's last request, `last`, has arrived.
    std::string rpcs(const std::string &engine, const std::string &last) {
        std::string t = peersim::read_transcript(dir_, engine);
        for (int i = 0; i < 500 && t.find(last) == std::string::npos; ++i) {
            usleep(10000);
            t = peersim::read_transcript(dir_, engine);
        }
        return without_credentials(t);
    }

    // Everything the client session received so far.
    std::string client_heard() {
        std::string got;
        for (;;) {
            pollfd pfd{client_fds_[1], POLLIN, 0};
            char buf[4096];
            if (poll(&pfd, 1, 0) != 1) return got;
            const ssize_t n = read(client_fds_[1], buf, sizeof buf);
            if (n <= 0) return got;
            got.append(buf, static_cast<size_t>(n));
        }
    }

    std::string dir_;
    peersim::Config config_;
    peersim::Process sim_;
    int client_fds_[2] = {-1, -1};
    mgmt_peer *client_ = nullptr;
    ddl_request *request_ = nullptr;
};

TEST_F(SyncEndToEnd, AsyncForwardSendsToEveryEngineBeforeReadingAnyReply) {
    start({"command ~\"show uptime\" delay 700\n", "command ~\"show uptime\" delay 700\n"});
    char names[2][RE_NAME_SIZE] = {"re0", "re1"};
    const auto t0 = Clock::now();
    EXPECT_EQ(re_build_fwd_cmd_async(request("show uptime"), &names[0][0], 2, 1, "scc", 0, 5), 0);
    // Both engines worked at the same time.
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(1300));
    re_multi_chassis_result_emit(client_, RE_MULTI_CLOSE);
    EXPECT_EQ(rpcs("re0", "<request-end-session/>"),
              "<rpc><command>show uptime scc </command></rpc>\n"
              "<rpc><request-end-session/></rpc>\n");
    EXPECT_EQ(rpcs("re1", "<request-end-session/>"), "<rpc><command>show uptime</command></rpc>\n"
                                                     "<rpc><request-end-session/></rpc>\n");
    EXPECT_EQ(client_heard(), "<multi-engine-results>"
                              "<multi-engine-item><item-name>re0</item-name>"
                              "<output>re0: show uptime scc</output></multi-engine-item>"
                              "<multi-engine-item><item-name>re1</item-name>"
                              "<output>re1: show uptime</output></multi-engine-item>"
                              "</multi-engine-results>");
    EXPECT_TRUE(reports().empty()) << ::testing::PrintToString(reports());
}

TEST_F(SyncEndToEnd, AsyncForwardStopsAtAnEngineThatCannotBeReached) {
    start({""});
    char names[3][RE_NAME_SIZE] = {"re0", "nosuch", "re0"};
    EXPECT_EQ(re_build_fwd_cmd_async(request("show uptime"), &names[0][0], 3, 0, nullptr, 0, 5),
              RE_CONNECT_NO_CONNECTION);
    const std::vector<std::string> told = reports();
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), "Couldn't connect to re nosuch");
    // The engine connected first got no command, only the goodbye.
    EXPECT_EQ(rpcs("re0", "<request-end-session/>"), "<rpc><request-end-session/></rpc>\n");
}

// A switch chassis whose control engine is scc-re0, with two line-card chassis.
int hook_slot_zero(platform_hook_tlv *args) {
    auto *slot = static_cast<int *const *>(
        platform_hook_data_tlv_get(args, "re_slot_id", PLATFORM_HOOK_TYPE_PTR));
    if (slot != nullptr && *slot != nullptr) **slot = 0;
    return 0;
}

void use_switch_chassis() {
    chassis_profile p;
    chassis_profile_default(&p);
    p.cp_switch_chassis = 1;
    p.cp_re_master = 1;
    p.cp_lcc_count = 2;
    strlcpy(p.cp_lcc_res[0], "lcc0-re0", CHASSIS_NAME_SIZE);
    strlcpy(p.cp_lcc_res[1], "lcc1-re0", CHASSIS_NAME_SIZE);
    chassis_profile_set(&p);
    platform_hook_register("ui_hook_vrx_sysctl_get_re_slotid", hook_slot_zero);
}

TEST_F(SyncEndToEnd, AllChassisOverTheInternalBusWithThisEngineLast) {
    use_switch_chassis();
    start_named({{"scc-re0", ""}, {"lcc0-re0", ""}, {"lcc1-re0", ""}});
    ddl_request *req = request("show chassis hardware");
    ASSERT_EQ(cfgdb_request_add_arg(req, "all-chassis", nullptr), 0);
    EXPECT_EQ(re_run_command(req, 1, 0, 0, 1, 5), 1);
    EXPECT_EQ(rpcs("lcc0-re0", "<request-end-session/>"),
              "<rpc><command>show chassis hardware  </command></rpc>\n"
              "<rpc><request-end-session/></rpc>\n");
    EXPECT_EQ(rpcs("scc-re0", "<request-end-session/>"),
              "<rpc><command>show chassis hardware scc </command></rpc>\n"
              "<rpc><request-end-session/></rpc>\n");
    EXPECT_EQ(client_heard(),
              "<multi-engine-results>"
              "<multi-engine-item><item-name>lcc0-re0</item-name>"
              "<output>lcc0-re0: show chassis hardware</output></multi-engine-item>"
              "<multi-engine-item><item-name>lcc1-re0</item-name>"
              "<output>lcc1-re0: show chassis hardware</output></multi-engine-item>"
              "<multi-engine-item><item-name>scc-re0</item-name>"
              "<output>scc-re0: show chassis hardware scc</output></multi-engine-item>"
              "</multi-engine-results>");
    EXPECT_NE(sim_.log().find("scc-re0: connection 3 on the internal bus"), std::string::npos)
        << sim_.log();
}

TEST_F(SyncEndToEnd, AllLineCardChassisAtOnce) {
    use_switch_chassis();
    start_named({{"scc-re0", ""}, {"lcc0-re0", ""}, {"lcc1-re0", ""}});
    ddl_request *req = request("show version");
    ASSERT_EQ(cfgdb_request_add_arg(req, "all-lcc", nullptr), 0);
    EXPECT_EQ(re_run_command(req, 1, 0, 1, 0, 5), 1);
    EXPECT_EQ(rpcs("lcc0-re0", "<request-end-session/>"),
              "<rpc><command>show version  </command></rpc>\n"
              "<rpc><request-end-session/></rpc>\n");
    EXPECT_EQ(rpcs("lcc1-re0", "<request-end-session/>"),
              "<rpc><command>show version</command></rpc>\n"
              "<rpc><request-end-session/></rpc>\n");
    EXPECT_EQ(peersim::read_transcript(dir_, "scc-re0"), "");
    const std::string heard = client_heard();
    EXPECT_EQ(heard.rfind("<multi-engine-results><multi-engine-item><item-name>lcc0-re0", 0), 0u)
        << heard;
    const std::string tail = "</multi-engine-item></multi-engine-results>";
    EXPECT_EQ(heard.substr(heard.size() - std::min(heard.size(), tail.size())), tail) << heard;
}

}  // namespace

int main(int argc, char **argv) {
    skip_reason() = netns::enter_private();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
