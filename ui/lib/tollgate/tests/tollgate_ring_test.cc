// The shared TACACS+ ring: written beside the socket, sized by what the system
// allows, left when the audit daemon removes it, never trusted for its index.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>

#include "tollgate_fixture.h"

namespace tollgate_test {
namespace {

using Sink = tool_support::ChildServer;

// The sink runs with a ring, so one login is expected to arrive twice: once in ring slot 0 and
// once over the socket, both read back as type 1. The sink reports 1000 slots, and the client's
// no_of_tacplus_msgs must match that count after its first delivery.
void record_goes_to_ring_and_socket() {
    Sink sink;
    ASSERT_TRUE(start_auditd(sink, true));
    ASSERT_EQ(sink.count("ring of 1000 slots"), 1) << sink.output();
    audit_msg rec = make_record("heidi");
    EXPECT_EQ(acct_login(&rec), AUDIT_MSG_SIZE);
    ASSERT_TRUE(sink.wait_for("ring slot 0 magic=ok type=1 name=\"heidi\"")) << sink.output();
    ASSERT_TRUE(sink.wait_for("socket magic=ok type=1 name=\"heidi\""));
    // This is checked after acct_login because, in this process, the first delivery is what
    // attaches the ring.
    EXPECT_NE(auditd_shm_block, nullptr);
    EXPECT_EQ(no_of_tacplus_msgs, 1000);
}

TEST_F(Tollgate, RecordGoesToRingAndSocket) { RUN_IN_CHILD(record_goes_to_ring_and_socket()); }

// The segment's largest size, as the kernel of this IPC namespace allows it.
struct ShmMax {
    // The current limit is read before the new one is written, so the destructor can put it back
    // even when the test skips or an assertion returns early. ok is false when the write is
    // refused.
    explicit ShmMax(std::size_t bytes) {
        std::ifstream("/proc/sys/kernel/shmmax") >> saved;
        ok = tool_support::write_proc("/proc/sys/kernel/shmmax", std::to_string(bytes));
    }
    ~ShmMax() { tool_support::write_proc("/proc/sys/kernel/shmmax", saved); }
    std::string saved;
    bool ok;
};

void client_meets_a_smaller_ring() {
    // The limit is the header plus exactly 700 slots. The sink therefore builds a 700-slot ring
    // instead of 1000, and the client must take the sink's slot count rather than its own.
    ShmMax limit(AUDITD_SHM_HEADER_SIZE + 700 * std::size_t{AUDITD_SHM_SLOT_SIZE});
    if (!limit.ok) GTEST_SKIP() << "cannot lower kernel.shmmax";
    Sink sink;
    ASSERT_TRUE(start_auditd(sink, true));
    ASSERT_EQ(sink.count("ring of 700 slots"), 1) << sink.output();
    audit_msg rec = make_record("ivan");
    // 700 commands fill slots 0 to 699 once each.
    for (int i = 0; i < 700; ++i) ASSERT_EQ(acct_cmd(&rec), AUDIT_MSG_SIZE);
    EXPECT_EQ(no_of_tacplus_msgs, 700);
    ASSERT_TRUE(sink.wait_for("ring slot 699 "));  // slot 0 was read before it is written again
    ASSERT_EQ(acct_cmd(&rec), AUDIT_MSG_SIZE);
    ASSERT_TRUE(sink.wait_for("socket", 701));
    // Record 701 has index 700, which wraps to 700 mod 700 = 0. Slot 0 is then reported twice, and
    // the ring reports total 701, one per record.
    ASSERT_TRUE(sink.wait_for("ring slot 0 ", 2)) << "the 701st record wraps to slot 0";
    EXPECT_EQ(sink.count("ring slot"), 701);
}

TEST_F(Tollgate, ClientAttachesWithTheAuditDaemonsSlotCount) {
    RUN_IN_CHILD(client_meets_a_smaller_ring());
}

// After SIGUSR1 the sink removes its ring. The next login must see that, log the stopped message,
// drop auditd_shm_block and still send by socket. The socket count then reaches 2 while the ring
// count stays at 1.
void removed_ring_is_left_but_socket_still_used() {
    Sink sink;
    ASSERT_TRUE(start_auditd(sink, true));
    audit_msg rec = make_record("judy");
    EXPECT_EQ(acct_login(&rec), AUDIT_MSG_SIZE);
    ASSERT_TRUE(sink.wait_for("ring slot 0"));
    sink.signal(SIGUSR1);
    ASSERT_TRUE(sink.wait_for("ring removed"));
    // The log is cleared right before the second login, so the message found can only come from
    // that call.
    logged().clear();
    EXPECT_EQ(acct_login(&rec), AUDIT_MSG_SIZE);
    const std::string log = logged();
    EXPECT_NE(log.find("(tacplus): auditd was stopped.\n"), std::string::npos) << log;
    EXPECT_EQ(auditd_shm_block, nullptr);
    ASSERT_TRUE(sink.wait_for("socket", 2));
    EXPECT_EQ(sink.count("ring slot"), 1);
}

TEST_F(Tollgate, RemovedRingIsLeftAndTheRecordStillSent) {
    RUN_IN_CHILD(removed_ring_is_left_but_socket_still_used());
}

void bad_index_in_the_ring_is_not_followed() {
    Sink sink;
    ASSERT_TRUE(start_auditd(sink, true));
    audit_msg rec = make_record("mallory");
    EXPECT_EQ(acct_login(&rec), AUDIT_MSG_SIZE);
    ASSERT_NE(auditd_shm_block, nullptr);
    ASSERT_TRUE(sink.wait_for("ring slot 0"));
    // Any local user can write the segment: an index far past the end.
    const std::uint32_t bogus = 0x7fffffff;
    // Byte 4 of the block holds the index of the next slot to write. This overwrites it with a
    // value far past the 1000 slots, after slot 0 has been written and read once.
    std::memcpy(static_cast<char *>(auditd_shm_block) + 4, &bogus, sizeof bogus);
    EXPECT_EQ(acct_login(&rec), AUDIT_MSG_SIZE);
    ASSERT_TRUE(sink.wait_for("ring slot 0", 2)) << sink.output();
    std::uint32_t next;
    std::memcpy(&next, static_cast<char *>(auditd_shm_block) + 4, sizeof next);
    // A stored index of 1 shows the client wrote slot 0 and advanced by one, instead of starting
    // from the bogus value.
    EXPECT_EQ(next, 1u);
}

TEST_F(Tollgate, OutOfRangeRingIndexRestartsAtSlotZero) {
    RUN_IN_CHILD(bad_index_in_the_ring_is_not_followed());
}

// The sink runs without a ring. The lock path is taken by a bound socket, so the client's open
// fails. The client logs the tagged TACPLUS error and keeps no ring, yet acct_login still returns
// the full size because the socket delivery succeeds.
void unopenable_lock_file_is_an_error_result() {
    Sink sink;
    ASSERT_TRUE(start_auditd(sink, false));
    // A socket file exists for access() but cannot be opened (ENXIO).
    const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, "/var/run/auditd_shm_lock");
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    logged().clear();
    audit_msg rec = make_record("oscar");
    EXPECT_EQ(acct_login(&rec), AUDIT_MSG_SIZE) << "the calling daemon lives on";
    const std::string log = logged();
    EXPECT_NE(log.find("LIBVRX_AUDIT_TACPLUS_ERROR: auditd_shm_init: unable to create auditd shm "
                       "lock file:"),
              std::string::npos)
        << log;
    EXPECT_EQ(auditd_shm_block, nullptr);
    ASSERT_TRUE(sink.wait_for("name=\"oscar\""));
    // Closing the socket and unlinking its file leaves the lock path free again.
    close(fd);
    unlink("/var/run/auditd_shm_lock");
}

TEST_F(Tollgate, UnopenableLockFileIsAnErrorNotAnExit) {
    RUN_IN_CHILD(unopenable_lock_file_is_an_error_result());
}

// The pid file names a pid taken to belong to no process, so auditd_shm_init treats the lock file
// as stale. It deletes the file and returns no ring. With the pid file gone too, a second call
// still returns no ring.
void stale_lock_file_is_removed() {
    std::ofstream("/var/run/auditd.pid") << "999999999\n";
    std::ofstream("/var/run/auditd_shm_lock") << "";
    logged().clear();
    EXPECT_EQ(auditd_shm_init(nullptr), nullptr);
    EXPECT_NE(access("/var/run/auditd_shm_lock", F_OK), 0);
    unlink("/var/run/auditd.pid");
    EXPECT_EQ(auditd_shm_init(nullptr), nullptr) << "no lock file: no ring";
}

TEST_F(Tollgate, StaleLockFileIsRemovedByAClient) { RUN_IN_CHILD(stale_lock_file_is_removed()); }

}  // namespace
}  // namespace tollgate_test
