// This engine's client-facing work on engines played by the peer-engine
// simulator, over loopback TCP in a private network namespace: commands
// forwarded to several engines at once, and commits synchronized to the other
// engine, compared by the exact requests each engine received and by what the
// client session received.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cfgdb.h"
#include "chassis.h"
#include "client_hooks.h"
#include "matelink.h"
#include "mgmt_session.h"
#include "../session_pair.h"
#include "netns.h"
#include "peersim.h"
#include "peersim_process.h"
#include "simulator_fixture.h"
#include "sync_road.h"
#include "sysctl.h"
#include "tool_support/private_var.h"
#include "strutil.h"
#include "grapnel.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string &skip_reason() {
    static std::string reason = "the test program did not enter its network namespace";
    return reason;
}

using peertest::reports;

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

class SyncEndToEnd : public peertest::SimulatorFixture {
protected:
    void SetUp() override {
        if (!skip_reason().empty()) GTEST_SKIP() << skip_reason();
        ASSERT_NO_FATAL_FAILURE(set_up_simulator("/var/tmp/matelink-sync-XXXXXX",
                                                 {{"re0", "127.0.0.1"}, {"re1", "127.0.0.2"}}));
        client_ = client_pair_.session();
        ASSERT_NE(client_, nullptr);
        mgmt_client_set(client_);
        re_multi_chassis_result_emit(client_, RE_MULTI_RESET);
    }
    void TearDown() override {
        if (!skip_reason().empty()) return;
        mgmt_client_set(nullptr);
        cfgdb_request_free(request_);
        tear_down_simulator(true);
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
            const std::string address = "127.0.0." + std::to_string(i + 1);
            add_engine(engines[i].first, address, engines[i].second);
            addresses.emplace_back(engines[i].first, address);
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
        return without_credentials(wait_transcript(engine, last));
    }

    // Everything the client session received so far.
    std::string client_heard() { return client_pair_.written(); }

    peertest::SessionPair client_pair_{"client"};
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

// This engine's and the other engine's names while a test sets them (the naming
// hook answers "not handled here" otherwise).
const char *g_my_name = nullptr;
const char *g_other_name = nullptr;

int hook_node_names(platform_hook_tlv *args) {
    if (g_my_name == nullptr) return 1;
    auto *my = static_cast<char *const *>(
        platform_hook_data_tlv_get(args, "my_full_name", PLATFORM_HOOK_TYPE_PTR));
    auto *other = static_cast<char *const *>(
        platform_hook_data_tlv_get(args, "other_full_name", PLATFORM_HOOK_TYPE_PTR));
    if (my == nullptr || *my == nullptr || other == nullptr || *other == nullptr) return -1;
    strlcpy(*my, g_my_name, RE_NAME_SIZE);
    strlcpy(*other, g_other_name, RE_NAME_SIZE);
    return 0;
}

// The second road: this engine (re0) commits with synchronization to re1.
class SecondRoad : public SyncEndToEnd {
protected:
    void SetUp() override {
        SyncEndToEnd::SetUp();
        if (IsSkipped()) return;
        g_my_name = "re0";
        g_other_name = "re1";
        platform_hook_register("get_current_nodename", hook_node_names);
        fs::create_directories("/var/db/config");
        std::ofstream(config_file_) << "system {\n    host-name re0;\n}\n";
        database_ = cfgdb_load_text("system {\ncommit {\nsynchronize;\n}\n}\n");
        unlink(path_ostrand_sync_other_re());
        sysctl_set_int(RE_CONFIG_SYNC_ERROR_SYSCTL, -1);
        cs_client_data.cc_login = "alice";
        cs_client_data.cc_effective_login = "alice";
    }
    void TearDown() override {
        db_close(database_);
        g_my_name = g_other_name = nullptr;
        SyncEndToEnd::TearDown();
    }
    syncroad::Outcome commit(const char *patch = nullptr) {
        syncroad::Commit c;
        c.other = "re1";
        c.config = config_file_.c_str();
        c.patch = patch;
        c.database = database_;
        return syncroad::commit_synchronize(client_, c, false);
    }
    int sync_error() {
        int value = -2;
        size_t len = sizeof value;
        sysctlbyname(RE_CONFIG_SYNC_ERROR_SYSCTL, &value, &len, nullptr, 0);
        return value;
    }
    const std::string config_file_ = "/var/db/config/ostrand.conf";
    db_handle *database_ = nullptr;
};

// The first element of each request of a transcript, with its action when it has one.
std::vector<std::string> shapes(const std::string &requests) {
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = requests.find("<rpc><", at)) != std::string::npos) {
        at += 6;
        const size_t end = requests.find_first_of(" />", at);
        std::string shape = requests.substr(at, end - at);
        const size_t line_end = requests.find('\n', at);
        const size_t action = requests.find(" action=\"", at);
        if (action != std::string::npos && action < line_end)
            shape += ":" + requests.substr(action + 9, requests.find('"', action + 9) - action - 9);
        out.push_back(shape);
    }
    return out;
}

// What the other engine receives on the road's own session (after the version query).
const char *const kRoadStart =
    "<rpc><set-login-name><name>alice</name><effective-login-name>alice</effective-login-name>"
    "</set-login-name></rpc>\n"
    "<rpc><lock-configuration reason=\"commit-sync\">  </lock-configuration></rpc>\n";

TEST_F(SecondRoad, CommitIsSynchronizedAlongTheWholeRoad) {
    start({"", ""});
    const syncroad::Outcome o = commit();
    EXPECT_EQ(o.step, syncroad::Step::Done) << ::testing::PrintToString(reports());
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.pulled, 1);
    const std::string copy = dir_ + "/re1/var/tmp/cfg.1";
    EXPECT_EQ(rpcs("re1", "<request-end-session/>"),
              std::string("<rpc><get-system-information/></rpc>\n") + kRoadStart +
                  "<rpc><pull-configuration><configuration-file-name>/var/db/config/ostrand.conf"
                  "</configuration-file-name><configuration-file-size>30"
                  "</configuration-file-size><re-name>re0</re-name></pull-configuration></rpc>\n"
                  "<rpc><load-configuration url=\"" +
                  copy +
                  "\" format=\"text\" "
                  "action=\"update\" lock-database=\"yes\" ddl-match=\"no\" "
                  "action-acceptable=\"no\"/></rpc>\n"
                  "<rpc><file-delete><path>" +
                  copy +
                  "</path></file-delete></rpc>\n"
                  "<rpc><commit-configuration ><synchronize/></commit-configuration></rpc>\n"
                  "<rpc><unlock-configuration/></rpc>\n"
                  "<rpc><request-end-session/></rpc>\n");
    // This engine's own version came over a session to itself.
    EXPECT_EQ(rpcs("re0", "<get-system-information/>"), "<rpc><get-system-information/></rpc>\n");
    // The client saw each engine's results: the load's, then the commit's relayed.
    EXPECT_EQ(client_heard(), "<results-section engine-name=\"re1\"/>\n"
                              "<results-section engine-name=\"re1\"/>\n"
                              "<commit-results><results-section engine-name=\"re1\"/>\n"
                              "<commit-ok/></commit-results>");
    EXPECT_EQ(sync_error(), 0);
    EXPECT_EQ(check_for_pending_sync_other_re(), 0) << "a synchronization is still owed";
    EXPECT_FALSE(fs::exists(copy)) << "the other engine kept its copy";
}

TEST_F(SecondRoad, NothingHappensWhenSynchronizationIsNotConfigured) {
    start({"", ""});
    db_close(database_);
    database_ = cfgdb_load_text("system {\nhost-name re0;\n}\n");
    EXPECT_EQ(commit().step, syncroad::Step::NotConfigured);
    EXPECT_EQ(peersim::read_transcript(dir_, "re1"), "");
    EXPECT_EQ(sync_error(), -1);
}

TEST_F(SecondRoad, EachTransferBranchOfTheLoad) {
    const std::string patch = "/var/db/config/ostrand.patch";
    std::ofstream(patch) << "[edit system]\n+  host-name re0;\n";
    struct {
        const char *what;
        const char *script;
        bool with_patch;
        std::vector<std::string> transfer;  // between the lock and the commit
        int pulled;
        const char *warning;  // told to the client, or ""
    } cases[] = {
        {"pulled and loaded whole",
         "",
         false,
         {"pull-configuration", "load-configuration:update", "file-delete"},
         1,
         ""},
        {"pulled and loaded as a patch",
         "",
         true,
         {"pull-configuration", "load-configuration:patch", "file-delete"},
         1,
         ""},
        {"a refused patch is pulled again whole",
         "load-configuration[action=patch] error \"patch failed\"\n",
         true,
         {"pull-configuration", "load-configuration:patch", "file-delete", "pull-configuration",
          "load-configuration:update", "file-delete"},
         0,
         ""},
        {"a refused pull is pushed line by line",
         "pull-configuration reply \"<error><message>syntax error</message></error>\"\n",
         false,
         {"pull-configuration", "load-configuration:update"},
         0,
         "pull configuration failed, fallback to push configuration method"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        start({"", c.script});
        const syncroad::Outcome o = commit(c.with_patch ? patch.c_str() : nullptr);
        EXPECT_EQ(o.step, syncroad::Step::Done) << ::testing::PrintToString(reports());
        EXPECT_EQ(o.pulled, c.pulled);
        std::vector<std::string> expected = {"get-system-information", "set-login-name",
                                             "lock-configuration"};
        expected.insert(expected.end(), c.transfer.begin(), c.transfer.end());
        for (const char *tail :
             {"commit-configuration", "unlock-configuration", "request-end-session"})
            expected.emplace_back(tail);
        const std::string requests = rpcs("re1", "<request-end-session/>");
        EXPECT_EQ(shapes(requests), expected) << requests;
        const std::string heard = client_heard();
        if (c.warning[0] != '\0') {
            // The peer's own error about the pull reaches the client as a warning only.
            EXPECT_NE(heard.find(std::string("<message>") + c.warning + "</message>"),
                      std::string::npos)
                << heard;
            EXPECT_NE(heard.find("<xnm:warning><message>unsupported command</message>"),
                      std::string::npos)
                << heard;
            EXPECT_NE(requests.find("<configuration-text>\nsystem {\n    host-name re0;\n}\n"
                                    "</configuration-text>"),
                      std::string::npos)
                << requests;
        }
        EXPECT_EQ(sync_error(), 0);
        EXPECT_EQ(sim_.stop(), 0) << sim_.log();
        SyncEndToEnd::config_.engines.clear();
        mgmt_report_clear();
    }
}

TEST_F(SecondRoad, LockHeldElsewhereRefusesTheCommitWithItsHolder) {
    start({"", "lock-configuration locked-by \"admin\"\n"});
    const syncroad::Outcome o = commit();
    EXPECT_EQ(o.step, syncroad::Step::Lock);
    EXPECT_EQ(o.result, RE_FAILED);
    EXPECT_EQ(
        shapes(rpcs("re1", "<request-end-session/>")),
        (std::vector<std::string>{"get-system-information", "set-login-name", "lock-configuration",
                                  "get-database-status-information", "request-end-session"}));
    const std::string heard = client_heard();
    EXPECT_NE(heard.find("<message>configuration database locked by admin</message>"),
              std::string::npos)
        << heard;
    const std::vector<std::string> told = reports();
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(),
              "remote lock-configuration failed on re1\n\nnote: consider using 'commit "
              "synchronize force' to\nterminate remote edit sessions and force the commit");
    EXPECT_EQ(sync_error(), 1);
    EXPECT_EQ(check_for_pending_sync_other_re(), 1) << "the synchronization is owed";
}

TEST_F(SecondRoad, ForcedCommitTakesTheLockFromItsHolder) {
    start({"", "lock-configuration locked-by \"admin\"\n"});
    syncroad::Commit c;
    c.other = "re1";
    c.config = config_file_.c_str();
    c.flags = RE_COMMIT_FORCE;
    c.database = database_;
    EXPECT_EQ(syncroad::commit_synchronize(client_, c, false).step, syncroad::Step::Done)
        << ::testing::PrintToString(reports());
    EXPECT_NE(rpcs("re1", "<request-end-session/>")
                  .find("<rpc><lock-configuration reason=\"commit-sync\"> <force/> "
                        "</lock-configuration></rpc>\n"),
              std::string::npos);
}

TEST_F(SecondRoad, ReplyCutOffMidWayFailsTheCommit) {
    start({"", "commit-configuration cut 40 close\n"});
    const syncroad::Outcome o = commit();
    EXPECT_EQ(o.step, syncroad::Step::Commit);
    EXPECT_EQ(o.result, RE_FAILED);
    const std::vector<std::string> told = reports();
    EXPECT_NE(std::find(told.begin(), told.end(), "error communicating with re1"), told.end())
        << ::testing::PrintToString(told);
    EXPECT_NE(std::find(told.begin(), told.end(), "remote commit-configuration failed on re1"),
              told.end())
        << ::testing::PrintToString(told);
    EXPECT_EQ(sync_error(), 1);
    EXPECT_EQ(check_for_pending_sync_other_re(), 1);
}

TEST_F(SecondRoad, PeerGoneDuringTransferFailsTheLoad) {
    start({"", "pull-configuration close\n"});
    const syncroad::Outcome o = commit();
    EXPECT_EQ(o.step, syncroad::Step::Load);
    EXPECT_NE(o.result, 0);
    const std::vector<std::string> told = reports();
    EXPECT_NE(std::find(told.begin(), told.end(), "remote load-configuration failed on re1"),
              told.end())
        << ::testing::PrintToString(told);
    EXPECT_EQ(shapes(rpcs("re1", "<pull-configuration>")),
              (std::vector<std::string>{"get-system-information", "set-login-name",
                                        "lock-configuration", "pull-configuration"}));
    EXPECT_EQ(sync_error(), 1);
}

// The version query has the one limit of the road short enough to wait out (60 s).
TEST_F(SecondRoad, PeerSilentPastTheVersionQueryLimitStopsTheRoad) {
    start({"", "get-system-information hang\n"});
    const auto t0 = Clock::now();
    const syncroad::Outcome o = commit();
    EXPECT_GE(Clock::now() - t0, std::chrono::seconds(59));
    EXPECT_EQ(o.step, syncroad::Step::Version);
    const std::vector<std::string> told = reports();
    ASSERT_GE(told.size(), 2u) << ::testing::PrintToString(told);
    EXPECT_EQ(told[0], "timeout waiting for response from re1");
    EXPECT_EQ(told.back(), "Failed to fetch version information from re1");
    // The silent engine was told to abort; no lock was asked for.
    EXPECT_EQ(rpcs("re1", "<abort/>"), "<rpc><get-system-information/></rpc>\n<abort/>\n");
    EXPECT_EQ(sync_error(), 1);
}

}  // namespace

int main(int argc, char **argv) {
    // Private /var (the configuration file, the marker, temporary files) and network.
    skip_reason() = tool_support::enter_private_var();
    if (skip_reason().empty()) skip_reason() = netns::loopback_up();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
