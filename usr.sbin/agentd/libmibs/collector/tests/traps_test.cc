// The collector notifications: overload state kept per PIC, the eight notifications with
// their varbinds, and the messages that are traced and dropped.
#include "gathermib_fixture.h"

namespace gathermib_test {
namespace {

// The enterprise OID that every notification carries; expect_header also uses it to build the trap
// OID.
const Oid kEnterprise{1, 3, 6, 1, 4, 1, 32473, 4, 8};

// An object of the notification group (4) at instance inst, 0 by default.
Oid notify_var(oidbase_subid n, oidbase_subid inst = 0) { return coll({4, n, inst}); }
const Oid kIfDescr{1, 3, 6, 1, 2, 1, 2, 2, 1, 2};

struct Vb {
    Oid oid;
    int type;
    uint64_t number;  // INTEGER (as unsigned) or unsigned types
    std::string octets;
};

// Copies each varbind. An INTEGER is cast into the unsigned field, so a negative value comes back
// when cast to int64_t; null octets become "".
std::vector<Vb> varbinds(const agenthost_trap *t) {
    std::vector<Vb> out;
    for (int i = 0; i < t->at_nvarbinds; ++i) {
        const agenthost_trap_varbind &v = t->at_varbinds[i];
        Vb vb{Oid(v.tv_oid, v.tv_oid + v.tv_oid_len), v.tv_type,
              v.tv_type == NS_MIB_TYPE_INTEGER ? static_cast<uint64_t>(v.tv_int) : v.tv_uint,
              v.tv_octets != nullptr
                  ? std::string(reinterpret_cast<const char *>(v.tv_octets), v.tv_length)
                  : std::string()};
        out.push_back(vb);
    }
    return out;
}

Oid with_inst(Oid oid, oidbase_subid inst) {
    oid.push_back(inst);
    return oid;
}

// A 56-byte overload message. For '@' the parameter type goes at 36 and the rate at 44; for other
// types threshold, utilisation and free go at 36, 40 and 44. The device index goes at 48 and the
// set flag at 52.
Bytes overload(char type, int n, uint32_t set, uint32_t param = 1) {
    Bytes m = pic_msg(type, 56);
    if (type == '@') {
        put<uint32_t>(m, 36, param);
        put<uint32_t>(m, 44, 777);  // new record rate
    } else {
        put<uint32_t>(m, 36, 90);  // threshold
        put<uint32_t>(m, 40, 95);  // utilisation
        put<uint32_t>(m, 44, 12);  // free
    }
    put<uint32_t>(m, 48, pic_ifd(n));
    put<uint32_t>(m, 52, set);
    return m;
}

class Traps : public Gathermib {
protected:
    // The host date is fixed before the PIC is added, and PIC 1 is put in routing instance 3,
    // which expect_header checks as at_rtid.
    void SetUp() override {
        Gathermib::SetUp();
        const uint8_t date[11] = {7, 234, 12, 18, 4, 30, 0, 0, '+', 0, 0};
        agenthost_set_datetime(date);
        add_pic(1, 3);
    }
    // Looks up PIC 1 in any routing instance, since it lives in instance 3.
    vrxcpic *pic() { return vrxcpic_lookup(pic_ifindex(1), AGENTD_RTID_ANY); }
    const agenthost_trap *trap(int i) { return agenthost_trap_get(i); }
    // Checks the enterprise, generic 6, the specific number, and a trap OID of the enterprise
    // followed by 0 and the specific number.
    void expect_header(const agenthost_trap *t, int32_t specific) {
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(Oid(t->at_enterprise, t->at_enterprise + t->at_enterprise_len), kEnterprise);
        EXPECT_EQ(t->at_generic, 6);
        EXPECT_EQ(t->at_specific, specific);
        Oid oid = kEnterprise;
        oid.push_back(0);
        oid.push_back(static_cast<oidbase_subid>(specific));
        EXPECT_EQ(Oid(t->at_trap_oid, t->at_trap_oid + t->at_trap_oid_len), oid);
        EXPECT_EQ(t->at_rtid, 3u) << "the interface's routing instance";
    }
};

TEST_F(Traps, SoftClearWithBothFlowBitsOnSendsTwoClearedNotifications) {
    // Sets with parameter 2, then 1, leave state 0xc0 and two notifications with specific number
    // 4.
    deliver(overload('@', 1, 1, 2));
    deliver(overload('@', 1, 1, 1));
    EXPECT_EQ(vrxcpic_state(pic()), 0xc0);
    ASSERT_EQ(agenthost_trap_count(), 2);
    expect_header(trap(0), 4);
    agenthost_trap_clear();

    // One clear with parameter 1 empties the state and sends two notifications with specific
    // number 5.
    deliver(overload('@', 1, 0, 1));
    EXPECT_EQ(vrxcpic_state(pic()), 0);
    EXPECT_EQ(vrxcpic_last_change(pic()), 0x80);
    EXPECT_EQ(vrxcpic_change_type(pic()), 3);
    ASSERT_EQ(agenthost_trap_count(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        expect_header(trap(i), 5);
        const std::vector<Vb> vbs = varbinds(trap(i));
        ASSERT_EQ(vbs.size(), 6u);
        EXPECT_EQ(vbs[0].oid, with_inst(kIfDescr, pic_ifindex(1)));
        EXPECT_EQ(vbs[0].octets, "cp-1/0/1");
        EXPECT_EQ(vbs[1].oid, pic_col(25, {pic_ifindex(1)}));
        EXPECT_EQ(vbs[1].octets.size(), 11u);
        EXPECT_EQ(vbs[2].oid, notify_var(12));
        EXPECT_EQ(vbs[2].number, 1u) << "overload type of the message: soft";
        EXPECT_EQ(vbs[3].oid, notify_var(11));
        EXPECT_EQ(vbs[3].type, NS_MIB_TYPE_GAUGE32);
        EXPECT_EQ(vbs[3].number, 777u);
        EXPECT_EQ(vbs[4].oid, pic_col(1, {pic_ifindex(1)}));
        EXPECT_EQ(vbs[4].type, NS_MIB_TYPE_COUNTER64);
        // 10 is the created count that add_pic scripts for PIC 1 (10·1).
        EXPECT_EQ(vbs[4].number, 10u) << "from the refreshed statistics";
        EXPECT_EQ(vbs[5].oid, pic_col(7, {pic_ifindex(1)}));
        // 1 matches the destroyed count that add_pic scripts for PIC 1.
        EXPECT_EQ(vbs[5].number, 1u);
    }
    EXPECT_TRUE(traced("notify_vrxcoll_flow_overload: sent vrxCollFlowOverloadCleared trap, cpic "
                       "index: 501"));
    EXPECT_TRUE(traced("vrxcoll_proc_flow_ovload: snmpindex: 501, overload: CLEAR, type: SOFT"));
}

TEST_F(Traps, MessagesThatChangeNothingSendNothing) {
    deliver(overload('@', 1, 1, 1));  // soft on
    agenthost_trap_clear();
    const int32_t type_before = vrxcpic_change_type(pic());
    // None of these three messages changes the state, so none sends anything or changes the change
    // type.
    deliver(overload('@', 1, 0, 2));  // hard clear while only soft is on
    deliver(overload('@', 1, 1, 1));  // set of a bit already on
    deliver(overload('@', 1, 1, 3));  // unknown parameter type
    EXPECT_EQ(agenthost_trap_count(), 0);
    EXPECT_EQ(vrxcpic_state(pic()), 0x80);
    EXPECT_EQ(vrxcpic_change_type(pic()), type_before);
    EXPECT_TRUE(traced("vrxcoll_proc_flow_ovload: unknown rts_cp_ovload_param_type: 3"));

    Bytes unknown = overload('A', 1, 1);
    put<uint32_t>(unknown, 48, 4242);
    deliver(unknown);
    EXPECT_TRUE(traced("vrxcoll_proc_mem_ovload: unknown ifd index: 4242"));
    // Port type 63 instead of VRXCOLL_PORT_TYPE: the interface exists, but the plug-in keeps no
    // PIC record for it.
    add_pic(2, 0, 63);  // in the cache, not a PIC record
    deliver(overload('A', 2, 1));
    EXPECT_TRUE(traced("vrxcoll_proc_mem_ovload: vrxcpic_lookup failed, snmp index: 502"));
    EXPECT_EQ(agenthost_trap_count(), 0);
}

TEST_F(Traps, MemoryOverloadSetOnAFlowOverloadedPic) {
    deliver(overload('@', 1, 1, 1));
    agenthost_trap_clear();
    // A memory set on top of the flow set moves the state from 0x80 to 0xa0 and sends specific 6
    // with five varbinds.
    deliver(overload('A', 1, 1));
    EXPECT_EQ(vrxcpic_state(pic()), 0xa0);
    ASSERT_EQ(agenthost_trap_count(), 1);
    expect_header(trap(0), 6);
    const std::vector<Vb> vbs = varbinds(trap(0));
    ASSERT_EQ(vbs.size(), 5u);
    EXPECT_EQ(vbs[1].oid, pic_col(25, {pic_ifindex(1)}));
    EXPECT_EQ(std::memcmp(vbs[1].octets.data(), vrxcpic_change_date(pic()), 11), 0);
    EXPECT_EQ(vbs[2].oid, notify_var(10));
    EXPECT_EQ(vbs[2].number, 90u);
    EXPECT_EQ(vbs[3].oid, notify_var(8));
    EXPECT_EQ(vbs[3].number, 95u);
    EXPECT_EQ(vbs[4].oid, notify_var(9, pic_ifindex(1))) << "memory free goes with the ifIndex";
    EXPECT_EQ(vbs[4].type, NS_MIB_TYPE_GAUGE32);
    EXPECT_EQ(vbs[4].number, 12u);
    EXPECT_TRUE(traced("notify_vrxcoll_mem_overload: sent vrxCollMemUnavailable trap, cpic index: "
                       "501"));

    agenthost_trap_clear();
    // The memory clear sends specific 7 and leaves only the flow state 0x80.
    deliver(overload('A', 1, 0));
    ASSERT_EQ(agenthost_trap_count(), 1);
    expect_header(trap(0), 7);
    EXPECT_EQ(vrxcpic_state(pic()), 0x80);
}

TEST_F(Traps, DestinationAndTransferNotifications) {
    // 301 bytes: address at 36, device index at 40, URL from 44, and the flag byte at 300.
    Bytes dest = pic_msg('>', 301);
    const uint8_t addr[4] = {192, 0, 2, 7};
    std::memcpy(dest.data() + 36, addr, 4);
    put<uint32_t>(dest, 40, pic_ifd(1));
    const std::string url = "ftp://192.0.2.7/flows";
    std::memcpy(dest.data() + 44, url.data(), url.size());
    // Flag 2 gives specific 2 (cleared); flag 1, delivered next, gives specific 1 (set).
    dest[300] = 2;
    deliver(dest);
    dest[300] = 1;
    deliver(dest);
    ASSERT_EQ(agenthost_trap_count(), 2);
    expect_header(trap(0), 2);
    expect_header(trap(1), 1);
    EXPECT_TRUE(traced("notify_vrxcoll_unavail_dest: sent vrxCollUnavailableDestCleared trap, snmp "
                       "index: 501"));
    EXPECT_TRUE(traced("sent vrxCollUnavailableDestSet trap"));
    std::vector<Vb> vbs = varbinds(trap(1));
    ASSERT_EQ(vbs.size(), 5u);
    EXPECT_EQ(vbs[1].oid, notify_var(13));
    // The notification time varbind must equal the date that SetUp hands to the host.
    EXPECT_EQ(vbs[1].octets, std::string("\x07\xea\x0c\x12\x04\x1e\x00\x00+\x00\x00", 11));
    EXPECT_EQ(vbs[2].oid, notify_var(1));
    EXPECT_EQ(vbs[2].octets, url);
    EXPECT_EQ(vbs[3].oid, notify_var(2));
    EXPECT_EQ(vbs[3].number, 1u);
    EXPECT_EQ(vbs[4].oid, notify_var(3));
    EXPECT_EQ(vbs[4].octets, std::string(reinterpret_cast<const char *>(addr), 4));

    agenthost_trap_clear();
    // 700 bytes: device index at 36, a signed int at 40, address at 44, file name at 48, URL at
    // 164, reply text at 420 and error text from 676 to the end.
    Bytes xfer = pic_msg('?', 700);
    put<uint32_t>(xfer, 36, pic_ifd(1));
    put<int32_t>(xfer, 40, 550);
    std::memcpy(xfer.data() + 44, addr, 4);
    std::memcpy(xfer.data() + 48, "flows.gz", 8);
    std::memcpy(xfer.data() + 164, url.data(), url.size());
    std::memcpy(xfer.data() + 420, "refused", 7);
    // The FTP error text runs to the end of the message without a terminator.
    std::memset(xfer.data() + 676, 'e', 24);
    deliver(xfer);
    ASSERT_EQ(agenthost_trap_count(), 1);
    expect_header(trap(0), 3);
    vbs = varbinds(trap(0));
    ASSERT_EQ(vbs.size(), 9u);
    const std::vector<Oid> oids{with_inst(kIfDescr, pic_ifindex(1)),
                                notify_var(13),
                                notify_var(5),
                                notify_var(1),
                                notify_var(2),
                                notify_var(3),
                                notify_var(4),
                                notify_var(6),
                                notify_var(7)};
    for (std::size_t i = 0; i < oids.size(); ++i) EXPECT_EQ(vbs[i].oid, oids[i]) << i;
    EXPECT_EQ(vbs[2].octets, "flows.gz");
    EXPECT_EQ(vbs[3].octets, url);
    EXPECT_EQ(vbs[6].octets, "refused");
    EXPECT_EQ(vbs[7].type, NS_MIB_TYPE_INTEGER);
    EXPECT_EQ(static_cast<int64_t>(vbs[7].number), 550);
    EXPECT_EQ(vbs[8].octets, std::string(24, 'e'));
    EXPECT_TRUE(traced("sent vrxCollUnsuccessfulTransfer trap, snmp index: 501, file: flows.gz"));

    // Messages too short for their fields are dropped.
    agenthost_trap_clear();
    // Each message is one byte or more shorter than its full size, 700 and 301, so it sends
    // nothing.
    deliver(pic_msg('?', 600));
    deliver(pic_msg('>', 300));
    EXPECT_EQ(agenthost_trap_count(), 0);
}

// The opaque message keeps its version at byte 4, type at byte 5, payload offset at 20, subtype at
// 24 and count at 28. Its 28-byte payload holds the trap version at 0, the trap type at 1, a
// 16-bit device index at 14, two addresses at 16 and 20, and the from, to, by and record-version
// bytes at 24 to 27.
Bytes switchover(uint8_t from_type, uint8_t to_type, uint8_t by, uint8_t record_version = 1,
                 uint16_t payload_at = 40) {
    Bytes m(payload_at + 28u);
    m[4] = 98;
    m[5] = 'O';
    put<uint16_t>(m, 20, payload_at);
    m[24] = 4;
    put<uint32_t>(m, 28, 1);
    uint8_t *p = m.data() + payload_at;
    p[0] = 1;
    p[1] = 1;
    const uint16_t ifd = static_cast<uint16_t>(pic_ifd(1));
    std::memcpy(p + 14, &ifd, 2);
    const uint8_t from[4] = {10, 0, 0, 1}, to[4] = {10, 0, 0, 2};
    std::memcpy(p + 16, from, 4);
    std::memcpy(p + 20, to, 4);
    p[24] = from_type;
    p[25] = to_type;
    p[26] = by;
    p[27] = record_version;
    return m;
}

TEST_F(Traps, SwitchoverNotification) {
    deliver(switchover(1, 0, 2));
    deliver(switchover(3, 1, 1));
    ASSERT_EQ(agenthost_trap_count(), 2);
    expect_header(trap(0), 8);
    const std::vector<Vb> vbs = varbinds(trap(0));
    ASSERT_EQ(vbs.size(), 9u);
    EXPECT_EQ(vbs[0].oid, with_inst(kIfDescr, pic_ifindex(1)));
    EXPECT_EQ(vbs[1].oid, notify_var(13));
    const struct {
        oidbase_subid var;
        uint64_t first, second;
    } ints[] = {{14, 1, 1}, {16, 1, 2}, {17, 1, 1}, {19, 2, 1}, {20, 2, 1}};
    const std::vector<Vb> vbs2 = varbinds(trap(1));
    for (const auto &c : ints) {
        SCOPED_TRACE(c.var);
        bool found = false;
        for (std::size_t i = 0; i < vbs.size(); ++i) {
            if (vbs[i].oid != notify_var(c.var)) continue;
            found = true;
            EXPECT_EQ(vbs[i].number, c.first);
            EXPECT_EQ(vbs2[i].number, c.second);
        }
        EXPECT_TRUE(found);
    }
    // The from address goes out as object 15 and the to address as object 18.
    EXPECT_EQ(vbs[3].oid, notify_var(15));
    EXPECT_EQ(vbs[3].octets, std::string("\x0a\x00\x00\x01", 4));
    EXPECT_EQ(vbs[6].oid, notify_var(18));
    EXPECT_EQ(vbs[6].octets, std::string("\x0a\x00\x00\x02", 4));
    EXPECT_TRUE(traced("notify_vrxcoll_ftp_switchover: sent vrxCollFtpSwitchover trap, snmp "
                       "index: 501"));
}

TEST_F(Traps, MalformedOpaqueMessagesAreTracedAndDropped) {
    const struct {
        Bytes msg;
        const char *trace;
    } cases[] = {
        {[] {
             Bytes m = switchover(1, 1, 1);
             m[4] = 97;
             return m;
         }(),
         "vrxcoll_async_opaque_handler: bad msg type 79 ver 97"},
        {[] {
             Bytes m = switchover(1, 1, 1);
             m[24] = 5;
             return m;
         }(),
         ""},  // another subtype does not pass the registration's filter
        {switchover(1, 1, 1, 2), "Ignored bad switchover trap version 2"},
        {[] {
             Bytes m = switchover(1, 1, 1);
             m[40] = 3;
             return m;
         }(),
         "Ignored bad trap message version 3"},
        {[] {
             Bytes m = switchover(1, 1, 1);
             m[41] = 2;
             return m;
         }(),
         "Ignored unknown trap type 2"},
        {[] {
             Bytes m = switchover(1, 1, 1);
             // Offset 60 plus the 28-byte payload reaches 88, past the 68 bytes sent.
             put<uint16_t>(m, 20, 60);  // the payload would end past the message
             return m;
         }(),
         "vrxcoll_async_opaque_handler: payload offset 60 past the message (68)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.trace);
        deliver(c.msg);
        // An empty trace means no text is expected, so only the lack of a notification is checked,
        // after the loop.
        if (c.trace[0] != '\0') {
            EXPECT_TRUE(traced(c.trace)) << traces();
        }
    }
    Bytes empty = switchover(1, 1, 1);
    // A count of 0 carries no payload, so nothing is sent.
    put<uint32_t>(empty, 28, 0);
    deliver(empty);
    EXPECT_EQ(agenthost_trap_count(), 0);
}

TEST_F(Traps, NotificationsOffOrUnknownInterfaceKeepTheStateAndSendNothing) {
    agenthost_set_traps_enabled(0);
    deliver(overload('A', 1, 1));
    EXPECT_TRUE(traced("notify_vrxcoll_mem_overload: traps are disabled"));
    // With notifications off, the state still records the memory set.
    EXPECT_EQ(vrxcpic_state(pic()), 0x20);
    EXPECT_EQ(agenthost_trap_count(), 0);

    agenthost_set_traps_enabled(1);
    Bytes dest = pic_msg('>', 301);
    put<uint32_t>(dest, 40, 4242);
    deliver(dest);
    // An unknown device index reaches the notification path with ifIndex 0, and the interface
    // lookup fails there.
    EXPECT_TRUE(traced("notify_vrxcoll_unavail_dest: ifTable lookup failed, snmpindex: 0"));
    EXPECT_EQ(agenthost_trap_count(), 0);
}

TEST_F(Traps, FailedHeaderOrSendIsLoggedAndTheNextMessageGoesOn) {
    // Only the next header request fails, with ENOMEM; the error is logged at LOG_ERR under the
    // AGENTD_TRAP_HEADER_FAILURE tag.
    ASSERT_EQ(agenthost_fail("trap_request_new_header", ENOMEM, 1), 0);
    deliver(overload('A', 1, 1));
    ASSERT_FALSE(logged().empty());
    EXPECT_EQ(logged().back().priority, LOG_ERR);
    EXPECT_EQ(
        logged().back().text,
        "AGENTD_TRAP_HEADER_FAILURE: notify_vrxcoll_mem_overload: trap_request_header failed");
    EXPECT_EQ(vrxcpic_state(pic()), 0x20) << "the state is kept all the same";

    // Only the next send fails; the line carries strerror of the error, and the notification is
    // still traced as sent.
    ASSERT_EQ(agenthost_fail("trap_request_send", EHOSTUNREACH, 1), 0);
    deliver(overload('A', 1, 0));
    EXPECT_EQ(logged().back().text,
              "AGENTD_TRAP_SEND_FAILURE: notify_vrxcoll_mem_overload: trap_request_send: " +
                  std::string(std::strerror(EHOSTUNREACH)));
    EXPECT_TRUE(traced("sent vrxCollMemAvailable trap")) << "traced after a failed send too";
    deliver(overload('A', 1, 1));
    // After both failures the next memory set goes out normally.
    EXPECT_EQ(agenthost_trap_count(), 1);
}

using TrapsDeath = Traps;

TEST_F(TrapsDeath, AMissingInterfaceHandleEndsTheProcess) {
    // The fatal line is written to standard error so that EXPECT_DEATH can match it.
    logging_set_mode(LOGGING_MODE_STDERR);  // the fatal line on standard error
    EXPECT_DEATH(
        {
            agenthost_fail("get_if_handle_by_snmpid", 2, 1);
            deliver(overload('A', 1, 1));
        },
        "notify_vrxcoll_mem_overload: Failed to fetch IF handle|insist '0' failed");
}

}  // namespace
}  // namespace gathermib_test
