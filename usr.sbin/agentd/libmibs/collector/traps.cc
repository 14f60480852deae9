// The collector notifications and the PIC messages that raise them: an FTP destination lost
// or back, a failed transfer, flow and memory overloads set or cleared (which also keep the
// PIC's overload state), and an FTP server switchover carried in an opaque message.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string_view>

#include "coll_internal.h"
#include "insist.h"
#include "messages_internal.h"

namespace gathermib {
namespace {

// vrxCollectorNotifications; notification n is this OID followed by 0 and n.
constexpr oidbase_subid kEnterprise[] = {1, 3, 6, 1, 4, 1, 32473, 4, 8};
// Nine sub-identifiers; the notification OID built from it in Notification has two more, the 0 and
// the notification number.
constexpr int kEnterpriseLen = static_cast<int>(std::size(kEnterprise));
// text_at never returns more than this many bytes, whatever the field width.
constexpr std::size_t kTextMax = 255;  // DisplayString

// Message sizes that cover every field read.
constexpr std::size_t kDestMsgMin = 301;
// The unsuccessful-transfer message's fixed fields run from the file name at 48, through the URL
// at 164 and the error at 420, up to byte 676, where the FTP error text starts; a message of
// exactly 676 bytes carries an empty FTP error text.
constexpr std::size_t kXferMsgMin = 676;
// The last overload field read is the 32-bit set/clear word at 52, which ends at 56.
constexpr std::size_t kOverloadMsgMin = 56;
// The opaque header fields read go up to the 32-bit word at 28, which ends at 32.
constexpr std::size_t kOpaqueMsgMin = 32;
// The switchover payload is read up to its byte 27, so it needs 28 bytes.
constexpr std::size_t kPayloadMin = 28;

// Instance suffix .0 of the scalar objects; gauge uses it unless given another instance.
const oidbase_subid kZero[] = {0};

// A NUL-terminated text in a field of `width` bytes at `off`, never read past the field
// or the message, and at most a DisplayString long.
std::string_view text_at(const rts_msg *msg, std::size_t off, std::size_t width) noexcept {
    // An offset at or past the message end gives an empty view. The view is not NUL-terminated, so
    // callers copy it before using it as a C string.
    const std::size_t len = msg_length(msg);
    if (off >= len) return {};
    const char *p = reinterpret_cast<const char *>(msg) + off;
    // The bound is the smaller of the field width and the bytes left in the message: with a
    // 200-byte message, offset 44 and width 256, at most 156 bytes are scanned.
    const std::size_t n = strnlen(p, std::min(width, len - off));
    // A 256-byte field with no NUL in it yields its first 255 bytes.
    return {p, std::min(n, kTextMax)};
}

// One notification being built; empty when it is not to be sent.
class Notification {
public:
    // The common start: interface, routing instance, header and ifDescr.
    Notification(const char *func, uint32_t ifd_word, uint32_t nvarbinds, int32_t specific) noexcept
        : func_(func) {
        // The ifd index is the low 16 bits of the message word. The lookups run before the checks,
        // so ifindex() is set for the callers' traces even when the notification is empty.
        ifindex_ = if_track_ifdindex_to_snmpindex(ifd_word & 0xffff);
        const if_entry *entry = if_track_lookup(ifindex_);
        const uint32_t rtid = if_rt_get_rtid(ifindex_);
        // On each early return trap_ stays null, operator bool gives false and the caller adds
        // nothing and sends nothing.
        if (!get_notify_traps_enabled()) {
            daemon_trace(coll_dtf_options, 7, 0, "%s: traps are disabled", func);
            return;
        }
        if (entry == nullptr) {
            daemon_trace(coll_dtf_options, 7, 0, "%s: ifTable lookup failed, snmpindex: %u", func,
                         ifindex_);
            return;
        }
        // For example, notification number 3 gets the enterprise OID followed by 0 and 3.
        oidbase_subid trap_oid[kEnterpriseLen + 2];
        std::copy(std::begin(kEnterprise), std::end(kEnterprise), trap_oid);
        trap_oid[kEnterpriseLen] = 0;
        trap_oid[kEnterpriseLen + 1] = static_cast<oidbase_subid>(specific);
        // Generic trap 6 is the SNMPv1 enterprise-specific type; nvarbinds must count ifDescr as
        // well as every varbind the caller adds.
        const trap_header header{nvarbinds, kEnterprise, kEnterpriseLen,     6,
                                 specific,  trap_oid,    kEnterpriseLen + 2, rtid};
        trap_ = trap_request_new_header(&header);
        if (trap_ == nullptr) {
            GATHERMIB_LOG(LOG_ERR, AGENTD_TRAP_HEADER_FAILURE, "%s: trap_request_header failed",
                          func);
            return;
        }
        // pic_handle ends the process when no handle exists, so it is reached only after the
        // ifTable lookup has succeeded.
        const if_handle intf = pic_handle(func, ifindex_);
        char name[1024] = "";
        // A failed name fetch sends an empty ifDescr rather than dropping the notification.
        if (get_if_name(&intf, name, sizeof name) != 0) name[0] = '\0';
        const oidbase_subid inst[] = {ifindex_};
        add("ifDescr", inst, NS_MIB_TYPE_OCTET_STRING, name,
            static_cast<uint32_t>(strnlen(name, sizeof name)));
    }
    // The destructor releases trap_, so a copy would release the same header twice.
    Notification(const Notification &) = delete;
    Notification &operator=(const Notification &) = delete;
    // Runs on every path out of a handler, whether the notification was sent or not.
    ~Notification() { trap_release_header(trap_); }

    explicit operator bool() const noexcept { return trap_ != nullptr; }
    uint32_t ifindex() const noexcept { return ifindex_; }
    // Points into this object, so it serves as a one-sub-identifier instance only while the
    // notification is alive.
    const oidbase_subid *ifindex_inst() const noexcept { return &ifindex_; }

    void add(const char *object, const oidbase_subid *inst, int type, const void *value,
             uint32_t length) noexcept {
        // Every instance passed here is one sub-identifier long: either .0 or the ifIndex.
        trap_request_varbind(trap_, object, inst, 1, type, value, length);
    }
    void text(const char *object, std::string_view s) noexcept {
        add(object, kZero, NS_MIB_TYPE_OCTET_STRING, s.data(), static_cast<uint32_t>(s.size()));
    }
    void integer(const char *object, int32_t v) noexcept {
        add(object, kZero, NS_MIB_TYPE_INTEGER, &v, sizeof v);
    }
    // The memory-free gauge passes the ifIndex as its instance instead of .0.
    void gauge(const char *object, uint32_t v, const oidbase_subid *inst = kZero) noexcept {
        add(object, inst, NS_MIB_TYPE_GAUGE32, &v, sizeof v);
    }
    void address(const char *object, const void *four) noexcept {
        add(object, kZero, NS_MIB_TYPE_OCTET_STRING, four, 4);
    }
    void date_now() noexcept {
        // Stamps the time of sending, not a time carried in the message.
        uint8_t date[AGENTD_DATETIME_SIZE];
        get_datetime_binary(date);
        add("vrxCollNotifyDate", kZero, NS_MIB_TYPE_OCTET_STRING, date, sizeof date);
    }
    // Sends; a failed send is logged and the "sent" line is traced either way.
    void send() noexcept {
        // errno is read right after the failed call so that the log shows its cause.
        if (trap_request_send(trap_) != 0) {
            GATHERMIB_LOG(LOG_ERR, AGENTD_TRAP_SEND_FAILURE, "%s: trap_request_send: %s", func_,
                          std::strerror(errno));
        }
    }

private:
    // The caller's __func__; send uses it to name the caller in its log line.
    const char *func_;
    uint32_t ifindex_ = 0;
    trap_request *trap_ = nullptr;
};

// Notification 6 when the memory overload is set, 7 when cleared; five varbinds are ifDescr plus
// the four added here.
void notify_vrxcoll_mem_overload(const rts_msg *msg, const vrxcpic *pic) noexcept {
    // Only a value of 1 counts as set; any other value is treated as a clear.
    const bool set = u32_at(msg, 52) == 1;
    Notification n(__func__, u32_at(msg, 48), 5, set ? 6 : 7);
    if (!n) return;
    // cp_change_date was stamped by vrxcoll_state_change just before this call.
    n.add("vrxCollPicIfStateChangeDate", n.ifindex_inst(), NS_MIB_TYPE_OCTET_STRING,
          pic->cp_change_date, sizeof pic->cp_change_date);
    n.gauge("vrxCollNotifyMemThresh", u32_at(msg, 36));
    n.gauge("vrxCollNotifyMemUtil", u32_at(msg, 40));
    n.gauge("vrxCollNotifyMemFree", u32_at(msg, 44), n.ifindex_inst());
    n.send();
    daemon_trace(coll_dtf_options, 7, 0, "%s: sent vrxCollMem%s trap, cpic index: %u", __func__,
                 set ? "Unavailable" : "Available", n.ifindex());
}

// Notification 4 when set, 5 when cleared; six varbinds are ifDescr plus the five added here.
void notify_vrxcoll_flow_overload(const rts_msg *msg, vrxcpic *pic) noexcept {
    const bool set = u32_at(msg, 52) == 1;
    Notification n(__func__, u32_at(msg, 48), 6, set ? 4 : 5);
    if (!n) return;
    // Refreshes cp_stats unless its cache is still valid; if the refresh fails, the counters below
    // come from the block already held.
    vrxcpic_getstats(pic);
    n.add("vrxCollPicIfStateChangeDate", n.ifindex_inst(), NS_MIB_TYPE_OCTET_STRING,
          pic->cp_change_date, sizeof pic->cp_change_date);
    // A type word of 1 maps to 1; every other value maps to 2.
    n.integer("vrxCollNotifyOverloadType", u32_at(msg, 36) == 1 ? 1 : 2);
    n.gauge("vrxCollNotifyNewRecordRate", u32_at(msg, 44));
    const uint64_t created = u64_at(pic->cp_stats, VRXCPIC_ST_CREATED_FILES);
    const uint64_t destroyed = u64_at(pic->cp_stats, VRXCPIC_ST_DESTROYED_FILES);
    n.add("vrxCollPicIfCreatedFiles", n.ifindex_inst(), NS_MIB_TYPE_COUNTER64, &created,
          sizeof created);
    n.add("vrxCollPicIfDestroyedFiles", n.ifindex_inst(), NS_MIB_TYPE_COUNTER64, &destroyed,
          sizeof destroyed);
    n.send();
    daemon_trace(coll_dtf_options, 7, 0, "%s: sent vrxCollFlowOverload%s trap, cpic index: %u",
                 __func__, set ? "" : "Cleared", n.ifindex());
}

// The payload has been checked by vrxcoll_async_opaque_handler to hold at least 28 bytes. Nine
// varbinds are ifDescr, the date and the seven added after it.
void notify_vrxcoll_ftp_switchover(const uint8_t *payload) noexcept {
    // The 16-bit ifd index at payload byte 14 takes the place of the 32-bit word used by the other
    // messages.
    Notification n(__func__, u16_at(payload, 14), 9, 8);
    if (!n) return;
    n.date_now();
    // Inet type 1 is IPv4, matching the four address bytes at payload offsets 16 and 20.
    n.integer("vrxCollNotifyFromFtpServerInetType", 1);
    n.address("vrxCollNotifyFromFtpServerInetAddress", payload + 16);
    // Bytes 24, 25 and 26 map 1 to 1 and any other value to 2.
    n.integer("vrxCollNotifyFromFtpServerType", payload[24] == 1 ? 1 : 2);
    n.integer("vrxCollNotifyToFtpServerInetType", 1);
    n.address("vrxCollNotifyToFtpServerInetAddress", payload + 20);
    n.integer("vrxCollNotifyToFtpServerType", payload[25] == 1 ? 1 : 2);
    n.integer("vrxCollNotifyInitiatedBy", payload[26] == 1 ? 1 : 2);
    n.send();
    daemon_trace(coll_dtf_options, 7, 0, "%s: sent vrxCollFtpSwitchover trap, snmp index: %u",
                 __func__, n.ifindex());
}

// Records every overload bit that changed and notifies it: memory first, then hard flow,
// then soft flow.
void vrxcoll_state_change(const rts_msg *msg, vrxcpic *pic, uint8_t old_state) noexcept {
    for (const uint8_t bit :
         {VRXCPIC_MEMORY_OVERLOAD, VRXCPIC_HARD_FLOW_OVERLOAD, VRXCPIC_SOFT_FLOW_OVERLOAD}) {
        // The XOR keeps only the bits that differ between the old and new state, so an unchanged
        // bit sends nothing; setting an overload that is already set sends no second notification.
        if (((pic->cp_state ^ old_state) & bit) == 0) continue;
        // The date is stamped before notifying because the notification reads it from the PIC
        // record.
        get_datetime_binary(pic->cp_change_date);
        agentd_system_time_up(&pic->cp_change_time);
        pic->cp_last_change = bit;
        // 2 means the bit is now set and 3 that it is now clear; vrxcpic_add starts the record at
        // 1.
        pic->cp_change_type = (pic->cp_state & bit) != 0 ? 2 : 3;
        if (bit == VRXCPIC_MEMORY_OVERLOAD) {
            notify_vrxcoll_mem_overload(msg, pic);
        } else {
            // Both flow bits go through this notification, which takes its set flag and type from
            // the message. So when one message changes both flow bits, two flow notifications go
            // out, both built from the same message fields.
            notify_vrxcoll_flow_overload(msg, pic);
        }
    }
}

// The PIC of an overload message, or NULL (traced).
vrxcpic *overload_pic(const char *func, const rts_msg *msg) noexcept {
    // The length check comes before any read of the words at 48 and 52.
    if (msg_length(msg) < kOverloadMsgMin) {
        daemon_trace(coll_dtf_options, 4, 0, "%s: short message: %u bytes", func,
                     static_cast<unsigned>(msg_length(msg)));
        return nullptr;
    }
    const uint32_t ifd_word = u32_at(msg, 48);
    const uint32_t ifindex = if_track_ifdindex_to_snmpindex(ifd_word & 0xffff);
    // A zero snmp index means the ifd index is not known to the agent.
    if (ifindex == 0) {
        daemon_trace(coll_dtf_options, 4, 0, "%s: unknown ifd index: %u", func, ifd_word);
        return nullptr;
    }
    // pic_find matches on the snmp index alone, in any routing instance.
    vrxcpic *pic = pic_find(ifindex);
    if (pic == nullptr) {
        daemon_trace(coll_dtf_options, 4, 0, "%s: vrxcpic_lookup failed, snmp index: %u", func,
                     ifindex);
    }
    return pic;
}

}  // namespace

// The flag byte at 300 is the last field read, hence the 301-byte minimum.
void notify_vrxcoll_unavail_dest(const rts_msg *msg) noexcept {
    if (msg_length(msg) < kDestMsgMin) {
        daemon_trace(coll_dtf_options, 4, 0, "%s: short message: %u bytes", __func__,
                     static_cast<unsigned>(msg_length(msg)));
        return;
    }
    // Notification 1 when byte 300 is 1, otherwise 2; the five varbinds are ifDescr, the date, the
    // URL, the inet type and the address.
    const bool set = reinterpret_cast<const uint8_t *>(msg)[300] == 1;
    Notification n(__func__, u32_at(msg, 40), 5, set ? 1 : 2);
    if (!n) return;
    n.date_now();
    // The URL field spans bytes 44 to 300, and the address before it spans 36 to 40.
    n.text("vrxCollNotifyUrl", text_at(msg, 44, 256));
    n.integer("vrxCollNotifyInetType", 1);
    n.address("vrxCollNotifyInetAddress", reinterpret_cast<const uint8_t *>(msg) + 36);
    n.send();
    daemon_trace(coll_dtf_options, 7, 0, "%s: sent vrxCollUnavailableDest%s trap, snmp index: %u",
                 __func__, set ? "Set" : "Cleared", n.ifindex());
}

void notify_vrxcoll_unsuccessful_xfer(const rts_msg *msg) noexcept {
    if (msg_length(msg) < kXferMsgMin) {
        daemon_trace(coll_dtf_options, 4, 0, "%s: short message: %u bytes", __func__,
                     static_cast<unsigned>(msg_length(msg)));
        return;
    }
    // Notification 3; nine varbinds are ifDescr and the eight added below.
    Notification n(__func__, u32_at(msg, 36), 9, 3);
    if (!n) return;
    // The file name is at most 116 bytes, the field width, which the trace buffer below relies on.
    const std::string_view file = text_at(msg, 48, 116);
    n.date_now();
    n.text("vrxCollNotifyFile", file);
    n.text("vrxCollNotifyUrl", text_at(msg, 164, 256));
    n.integer("vrxCollNotifyInetType", 1);
    n.address("vrxCollNotifyInetAddress", reinterpret_cast<const uint8_t *>(msg) + 44);
    n.text("vrxCollNotifyError", text_at(msg, 420, 256));
    n.integer("vrxCollNotifyFtpResultCode", static_cast<int32_t>(u32_at(msg, 40)));
    // The FTP error text runs to the end of the message.
    n.text("vrxCollNotifyFtpErrorText", text_at(msg, 676, msg_length(msg) - 676));
    n.send();
    // 117 bytes hold a name of up to 116 bytes plus the terminator the view lacks.
    char name[117];
    std::memcpy(name, file.data(), file.size());
    name[file.size()] = '\0';
    daemon_trace(coll_dtf_options, 7, 0,
                 "%s: sent vrxCollUnsuccessfulTransfer trap, snmp index: %u, file: %s", __func__,
                 n.ifindex(), name);
}

void vrxcoll_proc_flow_ovload(const rts_msg *msg) noexcept {
    vrxcpic *pic = overload_pic(__func__, msg);
    if (pic == nullptr) return;
    const bool set = u32_at(msg, 52) == 1;
    // Type 1 is soft and 2 is hard; any other value leaves the state untouched, so the
    // state-change step below sends nothing.
    const uint32_t type = u32_at(msg, 36);
    daemon_trace(coll_dtf_options, 4, 0, "%s: snmpindex: %u, overload: %s, type: %s", __func__,
                 pic->cp_ifindex, set ? "SET" : "CLEAR", type == 1 ? "SOFT" : "HARD");
    // Taken before the update so that vrxcoll_state_change can compare the old state with the new
    // one.
    const uint8_t old_state = pic->cp_state;
    if (type == 1) {
        // Clearing a soft overload clears a hard one with it.
        if (set) {
            pic->cp_state |= VRXCPIC_SOFT_FLOW_OVERLOAD;
        } else {
            // Clears the top two bits of the state, not only the soft flow bit.
            pic->cp_state &= 0x3f;
        }
    } else if (type == 2) {
        if (set) {
            pic->cp_state |= VRXCPIC_HARD_FLOW_OVERLOAD;
        } else {
            pic->cp_state &= static_cast<uint8_t>(~VRXCPIC_HARD_FLOW_OVERLOAD);
        }
    } else {
        daemon_trace(coll_dtf_options, 4, 0, "%s: unknown rts_cp_ovload_param_type: %u", __func__,
                     type);
    }
    // Called on every path; when no bit changed it records nothing and sends nothing.
    vrxcoll_state_change(msg, pic, old_state);
}

void vrxcoll_proc_mem_ovload(const rts_msg *msg) noexcept {
    vrxcpic *pic = overload_pic(__func__, msg);
    if (pic == nullptr) return;
    const bool set = u32_at(msg, 52) == 1;
    daemon_trace(coll_dtf_options, 4, 0, "%s: snmpindex: %u, overload: %s", __func__,
                 pic->cp_ifindex, set ? "SET" : "CLEAR");
    const uint8_t old_state = pic->cp_state;
    if (set) {
        pic->cp_state |= VRXCPIC_MEMORY_OVERLOAD;
    } else {
        pic->cp_state &= static_cast<uint8_t>(~VRXCPIC_MEMORY_OVERLOAD);
    }
    // Only the memory bit can differ here, so at most one memory notification goes out.
    vrxcoll_state_change(msg, pic, old_state);
}

// The checks run in order, each traced and the message dropped when it fails. The message is freed
// on every path, after any notification has been built from the payload inside it.
void vrxcoll_async_opaque_handler(rtslib_handle *handle, void *, rts_msg *msg) noexcept {
    const auto *bytes = reinterpret_cast<const uint8_t *>(msg);
    // A null message is treated as a zero-length one and traced as short.
    const std::size_t len = msg != nullptr ? msg_length(msg) : 0;
    if (len < kOpaqueMsgMin) {
        daemon_trace(coll_dtf_options, 7, 0, "%s: short message: %u bytes", __func__,
                     static_cast<unsigned>(len));
    } else if (bytes[4] != 98 || bytes[5] != 79) {
        daemon_trace(coll_dtf_options, 7, 0, "%s: bad msg type %d ver %d", __func__, bytes[5],
                     bytes[4]);
    } else if (bytes[24] != 4) {
        daemon_trace(coll_dtf_options, 7, 0, "%s: bad async opaque message subtype %d", __func__,
                     bytes[24]);
    } else if (u32_at(msg, 28) != 0) {
        // The payload's place comes from the message: it must lie inside it.
        const std::size_t off = u16_at(msg, 20);
        // The pointer is formed here but read only after the bounds check below.
        const uint8_t *payload = bytes + off;
        // The offset is 16 bits, so adding 28 cannot overflow. For example, a 40-byte message with
        // offset 20 needs 48 bytes and is rejected.
        if (off + kPayloadMin > len) {
            daemon_trace(coll_dtf_options, 7, 0, "%s: payload offset %u past the message (%u)",
                         __func__, static_cast<unsigned>(off), static_cast<unsigned>(len));
        } else if (payload[0] != 1) {
            // Payload byte 0 is the message version, byte 1 the trap type and byte 27 the
            // switchover version; each must be 1.
            daemon_trace(coll_dtf_options, 7, 0, "Ignored bad trap message version %d", payload[0]);
        } else if (payload[1] != 1) {
            daemon_trace(coll_dtf_options, 7, 0, "Ignored unknown trap type %d", payload[1]);
        } else if (payload[27] != 1) {
            daemon_trace(coll_dtf_options, 7, 0, "Ignored bad switchover trap version %u",
                         static_cast<unsigned>(payload[27]));
        } else {
            // Reached only with at least 28 payload bytes inside the message, which covers every
            // payload byte the notification reads.
            notify_vrxcoll_ftp_switchover(payload);
        }
    }
    // With a zero word at 28 the message falls through the checks with no trace and is freed here.
    rtslib_msg_free(handle, msg);
}

}  // namespace gathermib
