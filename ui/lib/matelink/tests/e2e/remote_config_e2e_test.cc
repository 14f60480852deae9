// Locking, loading, committing and unlocking on engines played by the simulator,
// over real sessions; clearing commits by engine name.
#include "config_e2e_fixture.h"

namespace {

using confige2e::ConfigEndToEnd;
using confige2e::reports;
using confige2e::told;

TEST_F(ConfigEndToEnd, LockLoadCommitUnlockOnAnEngine) {
    start({"", ""});
    mgmt_peer *s = connect("re1");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(re_db_lock(client(), s, RE_COMMIT_SYNCHRONIZE), 0);
    EXPECT_EQ(re_db_rollback(client(), s, 2), 0);
    EXPECT_EQ(re_send_load_rpc(client(), s, "ftp://admin:secret@host/c.conf", 1, 1,
                               RE_LOAD_ACTION_UPDATE),
              0);
    EXPECT_EQ(re_commit(client(), s, RE_COMMIT_SYNCHRONIZE, 0, "sync from re0", 0, nullptr), 0);
    char *revision = nullptr;
    int marker = -1;
    EXPECT_EQ(re_db_revision_other_re(client(), s, &revision, &marker), 0);
    EXPECT_STREQ(revision, "re1-1");
    EXPECT_EQ(marker, 0);
    free(revision);
    EXPECT_EQ(re_db_unlock(client(), s), 0);
    EXPECT_EQ(re_close(client(), s), 0);
    EXPECT_TRUE(told().empty()) << ::testing::PrintToString(reports());
    EXPECT_NE(client_.written().find("<commit-ok/>"), std::string::npos);

    EXPECT_EQ(requests(wait_transcript("re1", "<request-end-session/>")),
              "<rpc><lock-configuration reason=\"commit-sync\">  </lock-configuration></rpc>\n"
              "<rpc><load-configuration rollback=\"2\"/></rpc>\n"
              "<rpc> <load-configuration action=\"update\" url=\"ftp://admin:secret@host/c.conf\" "
              "format=\"text\" ddl-match=\"no\" action-acceptable=\"no\" > </load-configuration> "
              "</rpc>\n"
              "<rpc><commit-configuration ><synchronize/><log>sync from re0</log>"
              "</commit-configuration></rpc>\n"
              "<rpc><get-commit-revision-information/></rpc>\n"
              "<rpc><unlock-configuration/></rpc>\n");
}

TEST_F(ConfigEndToEnd, LockHeldByAnotherSessionIsShownAndForceTakesIt) {
    start({"", ""});
    mgmt_peer *holder = connect("re1");
    mgmt_peer *s = connect("re1");
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(re_db_lock(client(), holder, 0), 0);
    client_.written();

    EXPECT_EQ(re_db_lock(client(), s, RE_COMMIT_SYNCHRONIZE), 1);
    EXPECT_EQ(told().back(), "remote lock-configuration failed on re1\n\nnote: consider using "
                             "'commit synchronize force' to\nterminate remote edit sessions and "
                             "force the commit");
    const std::string shown = client_.written();
    EXPECT_NE(shown.find("configuration database locked by root"), std::string::npos) << shown;
    EXPECT_NE(shown.find("<user>root</user>"), std::string::npos) << shown;  // who holds it

    mgmt_report_clear();
    EXPECT_EQ(re_db_lock(client(), s, RE_COMMIT_SYNCHRONIZE | RE_COMMIT_FORCE), 0);
    EXPECT_TRUE(told().empty()) << ::testing::PrintToString(reports());
    // The holder lost its lock to the forced one.
    EXPECT_EQ(re_db_unlock(client(), holder), 1);
    EXPECT_EQ(re_db_unlock(client(), s), 0);
    re_close(client(), holder);
    re_close(client(), s);
}

TEST_F(ConfigEndToEnd, CommitReplyCutOffOrLateFails) {
    start({"", "commit-configuration cut 40 close\n"});
    mgmt_peer *s = connect("re1");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(re_commit(client(), s, 0, 0, nullptr, 0, nullptr), 1);
    EXPECT_EQ(told().back(), "remote commit-configuration failed on re1");
    mgmt_peer_close(s);
}

TEST_F(ConfigEndToEnd, ClearingCommitsByEngineName) {
    start({"", ""});
    EXPECT_EQ(re_clear_commit(client(), const_cast<char *>("re1")), 0);
    EXPECT_EQ(re_clear_commit_prepared(client(), const_cast<char *>("re0")), 0);
    EXPECT_EQ(re_clear_commit(client(), const_cast<char *>("nosuch")), 1);
    EXPECT_EQ(told().back(), "Couldn't connect to re nosuch");
    EXPECT_EQ(requests(wait_transcript("re1", "<request-end-session/>")),
              "<rpc><clear-system-commit><no-forwarding/></clear-system-commit></rpc>\n");
    EXPECT_EQ(requests(wait_transcript("re0", "<request-end-session/>")),
              "<rpc><clear-system-commit><prepared/><no-forwarding/></clear-system-commit></rpc>\n"
              "<rpc><discard-changes/></rpc>\n");
}

TEST_F(ConfigEndToEnd, VirtualChassisMembersClearUntilOneCannotBeReached) {
    start({"", "", ""});
    chassis_profile p;
    chassis_profile_default(&p);
    p.cp_vc_count = 3;
    snprintf(p.cp_vc_members[0], sizeof p.cp_vc_members[0], "re1");
    snprintf(p.cp_vc_members[1], sizeof p.cp_vc_members[1], "nosuch");
    snprintf(p.cp_vc_members[2], sizeof p.cp_vc_members[2], "re2");
    chassis_profile_set(&p);
    re_vchassis_clear_commit_prepared(client());
    EXPECT_EQ(told().back(), "Couldn't connect to re nosuch");
    EXPECT_EQ(requests(wait_transcript("re1", "<request-end-session/>")),
              "<rpc><clear-system-commit><prepared/></clear-system-commit></rpc>\n"
              "<rpc><discard-changes/></rpc>\n");
    EXPECT_EQ(transcript("re2"), "");  // the first unreachable member ends the round
}

TEST_F(ConfigEndToEnd, EveryConnectedEngineIsUnlockedAndClosed) {
    start({"", "", ""});
    re_conn array[4] = {};
    char names[3][RE_NAME_SIZE] = {"re0", "re1", "re2"};
    ASSERT_EQ(connect_all_re(array, &names[0][0], 3), 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(array[i].rc_session, nullptr);
        ASSERT_EQ(re_db_lock(client(), array[i].rc_session, 0), 0);
        array[i].rc_locked = 1;
    }
    array[1].rc_failed = 1;  // a failed engine is left to its caller
    mgmt_peer *failed = array[1].rc_session;
    EXPECT_EQ(re_close_unlock_all(client(), array, 1), nullptr);
    for (const char *engine : {"re0", "re2"}) {
        SCOPED_TRACE(engine);
        EXPECT_EQ(requests(wait_transcript(engine, "<request-end-session/>")),
                  "<rpc><lock-configuration reason=\"commit-sync\">  </lock-configuration></rpc>\n"
                  "<rpc><unlock-configuration/></rpc>\n");
    }
    EXPECT_EQ(array[0].rc_session, nullptr);
    EXPECT_EQ(array[1].rc_session, failed);
    re_close(client(), failed);
    EXPECT_TRUE(told().empty()) << ::testing::PrintToString(reports());
}

}  // namespace
