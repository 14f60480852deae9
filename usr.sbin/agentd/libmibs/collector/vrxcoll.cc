// The collector plug-in's caches: one PIC record per collector PIC, created and removed by
// the agent's interface events and refreshed over the plug-in's routing-socket handle; one
// file record per file open on a PIC, rebuilt by an asynchronous exchange with the PICs
// while the file-table requests that arrive meanwhile are held back. Also the plug-in's
// routing-socket setup and the dispatch of the PICs' asynchronous messages.
#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "coll_internal.h"
#include "corvo/byte_order.h"
#include "insist.h"
#include "messages_internal.h"

// Trace flags shared with the notification code, which passes them to every daemon_trace.
CORVO_EXPORT int coll_dtf_options = 0;

namespace {

// A file-table request held back until the file update ends.
struct file_request {
    const uint8_t *fr_key;  // the agent's key; also names the request to snmpEntry_continue_key
    uint32_t fr_key_len;
    // VRXCOLL_OP_GET asks for an exact lookup; any other op asks for the next record.
    uint32_t fr_op;
    // Passed to the getnext as given, so a next request can also return the record equal to the
    // key.
    uint8_t fr_inclusive;
    // The agent's request context; vrxCollFileEntry_continue reads the routing instance from it.
    void *fr_ctx;
    // Links the FIFO that g_queue_head and g_queue_tail bound.
    file_request *fr_next;
};

constexpr uint32_t kNameField = 116;  // bytes of the name field of a file-statistics message
// The last field read is the 116-byte name at 108, which ends at 224.
constexpr std::size_t kFileMsgMin = 224;
constexpr std::size_t kStatsReplyMin = 560;
// The statistics block starts 32 bytes into the reply.
constexpr std::size_t kStatsOffset = 32;
// Passed to both the PIC statistics and the file statistics requests.
constexpr int kStatsFlags = 4;
constexpr int kOpenFlags = 7;
// Used for both the send and the receive buffer.
constexpr int kSocketBuffer = 131072;
// One timeout covers the whole file update, across every PIC asked.
constexpr time_t kFileUpdateSeconds = 5;

// Keyed by the ifIndex stored most significant byte first, so tree order is numeric order.
patroot g_pics;
// Keyed by vrxcpicfile_form_key, so the files of one PIC are contiguous and ordered by name
// length, then by name.
patroot g_files;
file_request *g_queue_head = nullptr;
file_request *g_queue_tail = nullptr;
// Counts the requests linked from g_queue_head.
uint32_t g_queue_count = 0;
// True from the first file statistics request until vrxcoll_file_update_finished; while true,
// file-table requests are queued.
bool g_updating = false;
// The PIC whose file statistics are awaited; replies from any other PIC are dropped.
uint32_t g_current_pic = 0;
// Stamped when an update ends; vrxcoll_check_filecache tests it with cache_valid.
agentd_time g_file_cache_time{};
evTimerID g_file_timer{};
// The plug-in's own routing-socket handle for synchronous requests, opened in vrxcoll_init.
rtslib_handle *coll_track_cookie = nullptr;

// A null node gives a null record; the cast is right only while the tree node is the record's
// first member.
vrxcpic *pic_of(patnode *node) noexcept { return reinterpret_cast<vrxcpic *>(node); }
vrxcpicfile *file_of(patnode *node) noexcept { return reinterpret_cast<vrxcpicfile *>(node); }

// With inclusive set, a PIC whose ifIndex equals the argument is returned; otherwise only larger
// ones.
vrxcpic *pic_after(uint32_t ifindex, bool inclusive) noexcept {
    uint8_t key[4];
    corvo::store_be32(key, ifindex);
    return pic_of(patricia_getnext(&g_pics, sizeof key, key, inclusive ? 1 : 0));
}

// The port type of a device interface and, for a collector PIC, its ifIndex, with the
// traces of a failed fetch and the event of an interface that is not a PIC. False when the
// handler has nothing to do.
bool pic_interface(const char *func, const if_handle *intf, uint32_t *ifindex) noexcept {
    INSIST_ERRNO(IF_HANDLE_TYPE(intf) == IFD);
    const auto trace_failed = [&](const char *what, int rc) {
        daemon_trace(coll_dtf_options, 7, 0, "%s: Failed to fetch %s. intf type:%u data:%p code:%u",
                     func, what, IF_HANDLE_TYPE(intf), intf->ih_data, static_cast<unsigned>(rc));
    };
    uint32_t port_type = 0;
    int rc = get_ifd_flag_port_type(intf, &port_type);
    if (rc != 0) {
        trace_failed("port_type flag", rc);
        return false;
    }
    // Only a collector PIC yields an snmp index; every other port type returns false below.
    if (port_type == VRXCOLL_PORT_TYPE) {
        rc = get_snmp_index(intf, ifindex);
        if (rc != 0) {
            trace_failed("snmp idx", rc);
            return false;
        }
        return true;
    }
    // The link and type flags are fetched only to log the mismatch.
    uint32_t link = 0, type = 0;
    rc = get_ifd_flag_link(intf, &link);
    if (rc != 0) {
        trace_failed("link flag", rc);
        return false;
    }
    rc = get_ifd_flag_type(intf, &type);
    if (rc != 0) {
        trace_failed("type flag", rc);
        return false;
    }
    GATHERMIB_LOG(LOG_INFO, AGENTD_DLL_UPDATE_MISMATCH,
                  "%s: Invalid Update Type:%s ifm_link:%u ifm_type:%u port_type:%u", func, "IFD",
                  link, type, port_type);
    return false;
}

void vrxcpic_add(uint32_t ifindex) noexcept {
    struct vrxcpic *vrxcpic =
        static_cast<struct vrxcpic *>(agentd_calloc(gathermib::kPool, 1, sizeof(struct vrxcpic)));
    INSIST_ERRNO(vrxcpic != NULL);
    vrxcpic->cp_ifindex = ifindex;
    corvo::store_be32(vrxcpic->cp_key, ifindex);
    patricia_node_init_length(&vrxcpic->cp_node, sizeof vrxcpic->cp_key);
    if (patricia_add(&g_pics, &vrxcpic->cp_node) == 0) {
        GATHERMIB_LOG(LOG_EMERG, SNMP_PATRICIA_ERROR, "%s: patricia %s failure", __func__, "add");
    }
    // 1 is the change type of a PIC that has had no overload change yet.
    vrxcpic->cp_change_type = 1;
}

void vrxcpic_delete_entry(vrxcpic *pic) noexcept {
    if (patricia_delete(&g_pics, &pic->cp_node) == 0) {
        GATHERMIB_LOG(LOG_EMERG, SNMP_PATRICIA_ERROR, "%s: patricia %s failure", __func__,
                      "delete");
    }
    agentd_free(gathermib::kPool, pic);
}

// Writes the file key of (ifIndex, name of n bytes) into buf: the ifIndex most significant
// byte first, n as one byte, the name bytes. Its length, or 0 when it does not fit.
uint32_t vrxcpicfile_form_key(uint8_t *buf, std::size_t size, uint32_t ifindex, const char *name,
                              std::size_t n) noexcept {
    // For example, ifIndex 0x01020304 and name "ab" give the bytes 01 02 03 04 02 'a' 'b', length
    // 7. Names of 255 bytes or more are refused because the length is one byte.
    if (size <= 3 || n >= 255) return 0;
    buf[0] = static_cast<uint8_t>(ifindex >> 24);
    buf[1] = static_cast<uint8_t>(ifindex >> 16);
    buf[2] = static_cast<uint8_t>(ifindex >> 8);
    buf[3] = static_cast<uint8_t>(ifindex);
    // size is above 3 here, so the subtraction cannot wrap; the key needs n + 5 bytes in all.
    if (size - 4 < n + 1) return 0;
    buf[4] = static_cast<uint8_t>(n);
    if (n > 0) std::memcpy(buf + 5, name, n);
    return static_cast<uint32_t>(n + 5);
}

vrxcpicfile *vrxcpicfile_add(uint32_t ifindex, const char *name, std::size_t n) noexcept {
    auto *vrxcpicfile = static_cast<struct vrxcpicfile *>(
        agentd_calloc(gathermib::kPool, 1, sizeof(struct vrxcpicfile)));
    INSIST_ERRNO(vrxcpicfile != NULL);
    // Formed against the tree's longest key, so that a key the tree would refuse fails
    // here and is traced instead of ending the process at the insertion.
    uint8_t key[128];
    const uint32_t len = vrxcpicfile_form_key(key, VRXCPICFILE_KEY_MAX, ifindex, name, n);
    if (len == 0) {
        daemon_trace(coll_dtf_options, 4, 0, "%s: vrxcpicfile_form_key fails", __func__);
        agentd_free(gathermib::kPool, vrxcpicfile);
        return nullptr;
    }
    // The record owns this copy of the key; vrxcpicfile_delete_entry frees it.
    vrxcpicfile->cf_key = static_cast<uint8_t *>(agentd_malloc(gathermib::kPool, len));
    INSIST_ERRNO(vrxcpicfile->cf_key != NULL);
    std::memcpy(vrxcpicfile->cf_key, key, len);
    vrxcpicfile->cf_key_len = len;
    vrxcpicfile->cf_ifindex = ifindex;
    patricia_node_init_length(&vrxcpicfile->cf_node, len);
    if (patricia_add(&g_files, &vrxcpicfile->cf_node) == 0) {
        GATHERMIB_LOG(LOG_EMERG, SNMP_PATRICIA_ERROR, "%s: patricia %s failure", __func__, "add");
    }
    return vrxcpicfile;
}

vrxcpicfile *lookup_name(uint32_t ifindex, const char *name, std::size_t n) noexcept {
    // Room for the longest key the form accepts: n at most 254, plus the 5-byte prefix.
    uint8_t key[255 + 5];
    // The size is exactly n + 5, so a key is formed whenever n is under 255.
    const uint32_t len = vrxcpicfile_form_key(key, n + 5, ifindex, name, n);
    if (len == 0) return nullptr;
    // AGENTD_RTID_ANY makes the match ignore routing instances.
    return vrxcpicfile_lookup_key(key, static_cast<uint16_t>(len), AGENTD_RTID_ANY);
}

void vrxcpicfile_delete_entry(vrxcpicfile *file) noexcept {
    if (patricia_delete(&g_files, &file->cf_node) == 0) {
        GATHERMIB_LOG(LOG_EMERG, SNMP_PATRICIA_ERROR, "%s: patricia %s failure", __func__,
                      "delete");
    }
    // The key is freed after the node has left the tree.
    agentd_free(gathermib::kPool, file->cf_key);
    agentd_free(gathermib::kPool, file);
}

void drop_files() noexcept {
    // Takes the first node each time, so no iteration continues from a node already freed.
    while (vrxcpicfile *file = file_of(patricia_find_next(&g_files, nullptr))) {
        vrxcpicfile_delete_entry(file);
    }
}

// Disarms the file-update timer; the event library refusing is fatal.
void disarm_file_timer(const char *func) noexcept {
    if (evClearTimer(global_ctx, g_file_timer) < 0) {
        GATHERMIB_LOG(LOG_EMERG, SNMP_EVLIB_FAILURE, "%s: %s (%s)", func, "evClearTimer",
                      std::strerror(errno));
    }
}

// Asks the next PIC after `after`, in key order and in any routing instance, for its file
// statistics; true when a request went out.
bool vrxcoll_req_file_stats(uint32_t after) noexcept {
    // Starts strictly after `after`, so 0 starts at the lowest ifIndex above 0. A PIC missing from
    // the ifTable or whose request fails is skipped, and the next one is tried.
    for (vrxcpic *pic = pic_after(after, false); pic != nullptr;
         pic = pic_after(pic->cp_ifindex, false)) {
        const if_entry *entry = if_track_lookup(pic->cp_ifindex);
        if (entry == nullptr) {
            daemon_trace(coll_dtf_options, 4, 0, "%s: couldn't find snmpindex: %u", __func__,
                         pic->cp_ifindex);
            continue;
        }
        const char *name = if_track_get_name(entry);
        const int rc = rtslib_cp_file_stats_get_by_name(coll_track_cookie, name, kStatsFlags);
        if (rc != 0) {
            daemon_trace(coll_dtf_options, 4, 0,
                         "%s: error from rtslib_cp_file_stats_get_by_name for (%s): %d (%s)",
                         __func__, name, rc, std::strerror(rc));
            continue;
        }
        // Set only once a request has gone out, so vrxcoll_proc_file_stats accepts replies from
        // that PIC alone.
        g_current_pic = pic->cp_ifindex;
        daemon_trace(coll_dtf_options, 4, 0, "%s: requested file stats for pic: %u (%s)", __func__,
                     pic->cp_ifindex, name);
        return true;
    }
    return false;
}

void vrxcoll_file_update_finished() noexcept {
    daemon_trace(coll_dtf_options, 4, 0, "%s: cpic file stats updated, %u requests queued",
                 __func__, g_queue_count);
    // Requests that a completion brings in while this runs join the queue and are answered
    // by this loop too, from the same file tree.
    while (file_request *req = g_queue_head) {
        // The head is unlinked before the request is answered, so requests queued during the
        // answer are appended to a consistent list.
        g_queue_head = req->fr_next;
        if (g_queue_head == nullptr) g_queue_tail = nullptr;
        --g_queue_count;
        vrxCollFileEntry_continue(req->fr_key, static_cast<uint16_t>(req->fr_key_len), req->fr_op,
                                  req->fr_inclusive, req->fr_ctx);
        // Only the request is freed; the key stays the agent's.
        agentd_free(gathermib::kPool, req);
    }
    // Cleared only after the queue is empty, so a request arriving during the loop is queued
    // rather than starting a second update.
    g_updating = false;
    g_current_pic = 0;
    // From now on vrxcoll_check_filecache answers at once while the cache stays valid.
    agentd_system_time_up(&g_file_cache_time);
}

// The timer fires only while an update is running; it ends the update with whatever records have
// arrived, and later replies are dropped because g_updating is false.
void vrxcoll_file_timer_handler(evContext, void *, struct timespec, struct timespec) noexcept {
    daemon_trace(coll_dtf_options, 4, 0, "%s: timed out waiting for file stats", __func__);
    vrxcoll_file_update_finished();
}

// Raw values 1, 2, 4 and 8 map to 2 through 5; any other value, such as 0 or 3, maps to 1.
int32_t file_state(uint32_t raw) noexcept {
    switch (raw) {
    case 1:
        return 2;
    case 2:
        return 3;
    case 4:
        return 4;
    case 8:
        return 5;
    default:
        return 1;
    }
}

void vrxcoll_proc_file_stats(const rts_msg *msg) noexcept {
    if (gathermib::msg_length(msg) < kFileMsgMin) {
        daemon_trace(coll_dtf_options, 4, 0, "%s: short message: %u bytes", __func__,
                     static_cast<unsigned>(gathermib::msg_length(msg)));
        return;
    }
    // The ifd index is the low 16 bits of the word at 100.
    const uint32_t ifd_word = gathermib::u32_at(msg, 100);
    const uint32_t ifindex = if_track_ifdindex_to_snmpindex(ifd_word & 0xffff);
    if (ifindex == 0) {
        daemon_trace(coll_dtf_options, 4, 0, "%s: unknown ifd index: %u", __func__, ifd_word);
        return;
    }
    // The trace prints the raw ifd word beside the expected snmp index.
    if (!g_updating || ifindex != g_current_pic) {
        daemon_trace(coll_dtf_options, 4, 0,
                     "%s: update not in progess (%s), ifd index: %u, expected: %u", __func__,
                     g_updating ? "TRUE" : "FALSE", ifd_word, g_current_pic);
        return;
    }
    // A word of 1 at 104 marks the end of this PIC's files; the next PIC is asked, and when none
    // is left the update ends.
    if (gathermib::u32_at(msg, 104) == 1) {
        daemon_trace(coll_dtf_options, 4, 0, "%s: snmpindex: %u, end of file stats marker",
                     __func__, ifindex);
        // The timer is not re-armed, so its five seconds still run from the start of the update.
        if (vrxcoll_req_file_stats(ifindex)) return;
        // Disarmed before finishing, so the timer cannot end the update a second time.
        disarm_file_timer(__func__);
        vrxcoll_file_update_finished();
        return;
    }
    // The name field is bounded by the message, not by a terminator that may be missing.
    const char *field = reinterpret_cast<const char *>(msg) + 108;
    // A length of 116 means the field holds no terminator.
    const std::size_t n = strnlen(field, kNameField);
    if (n >= kNameField) {
        daemon_trace(coll_dtf_options, 4, 0, "%s: snmpindex: %u, file name not terminated",
                     __func__, ifindex);
        return;
    }
    char name[kNameField];
    std::memcpy(name, field, n);
    name[n] = '\0';
    daemon_trace(coll_dtf_options, 4, 0, "%s: snmpindex: %u, file name: %s", __func__, ifindex,
                 name);
    // A file reported twice in one update keeps one record, overwritten by the later reply.
    vrxcpicfile *jcf = lookup_name(ifindex, name, n);
    if (jcf == nullptr) jcf = vrxcpicfile_add(ifindex, name, n);
    // A null from vrxcpicfile_add stops the process here.
    INSIST(jcf != NULL);
    // The statistics are copied from byte 32 for the size of cf_stats, and the raw state word is
    // read at 92.
    std::memcpy(jcf->cf_stats, reinterpret_cast<const uint8_t *>(msg) + 32, sizeof jcf->cf_stats);
    jcf->cf_state = file_state(gathermib::u32_at(msg, 92));
}

void vrxcoll_async_handler(rtslib_handle *handle, void *, rts_msg *msg) noexcept {
    INSIST(msg != NULL);
    const unsigned op = msg->rtsm_op;
    const unsigned type = msg->rtsm_type;
    daemon_trace(coll_dtf_options, 4, 0, "%s: rtsm_op: %u, rtsm_type: %u", __func__, op, type);
    // Ops 1 and 2 are dispatched by type; op 3 is dropped with no trace, and 0 or any op above 3
    // is traced.
    if (op == 0 || op > 3) {
        daemon_trace(coll_dtf_options, 4, 0, "%s: unknown op: %u", __func__, op);
    } else if (op != 3) {
        switch (type) {
        case '>':
            gathermib::notify_vrxcoll_unavail_dest(msg);
            break;
        case '?':
            gathermib::notify_vrxcoll_unsuccessful_xfer(msg);
            break;
        case '@':
            gathermib::vrxcoll_proc_flow_ovload(msg);
            break;
        case 'A':
            gathermib::vrxcoll_proc_mem_ovload(msg);
            break;
        case 'C':
            vrxcoll_proc_file_stats(msg);
            break;
        default:
            daemon_trace(coll_dtf_options, 4, 0, "%s: unknown rtsm_type: %d", __func__,
                         static_cast<int>(type));
            break;
        }
    }
    // Freed after dispatch; no handler keeps a pointer into the message.
    rtslib_msg_free(handle, msg);
}

void coll_sync_mismatch(rtslib_handle *, void *, int a, int b) noexcept {
    // The mismatch is only logged; nothing here resynchronises.
    GATHERMIB_LOG(LOG_INFO, AGENTD_RTSLIB_SEQ_MISMATCH, "%s: sequence mismatch (%d, %d), resyncing",
                  __func__, a, b);
}

}  // namespace

namespace gathermib {

// The interface handle of a known PIC; failing to get one means the agent's cache and the
// plug-in's records disagree, which the plug-in cannot repair.
if_handle pic_handle(const char *func, uint32_t ifindex) noexcept {
    if_handle intf{};
    const int rc = get_if_handle_by_snmpid(ifindex, &intf);
    if (rc != 0) {
        daemon_trace(coll_dtf_options, 7, 0, "%s: Failed to fetch IF handle for snmpid:%u Code:%u",
                     func, ifindex, static_cast<unsigned>(rc));
        // Ends the process, so callers always get a usable handle.
        INSIST(0);
    }
    return intf;
}

vrxcpic *pic_find(uint32_t ifindex) noexcept {
    uint8_t key[4];
    corvo::store_be32(key, ifindex);
    // Exact match on the ifIndex, in any routing instance.
    return pic_of(patricia_lookup(&g_pics, key));
}

}  // namespace gathermib

extern "C" CORVO_EXPORT int vrxcoll_init(void) noexcept {
    patricia_root_init(&g_pics, 0, 4, 0);
    // File keys vary in length, up to VRXPICFILE_KEY_MAX bytes.
    patricia_root_init(&g_files, 1, VRXCPICFILE_KEY_MAX, 0);
    g_queue_head = g_queue_tail = nullptr;
    g_queue_count = 0;
    g_updating = false;
    g_current_pic = 0;
    g_file_cache_time = agentd_time{};

    // The asynchronous handlers are registered on conv_async_cookie, not on the plug-in's own
    // handle.
    rtslib_cp_pic_async_register(conv_async_cookie, nullptr, vrxcoll_async_handler);
    rtslib_opaque_filter filter{};
    filter.of_enable = 1;
    filter.of_subtype = 0;
    filter.of_max_pending = 16;
    const int err = rtslib_async_opaque_register(conv_async_cookie, nullptr,
                                                 gathermib::vrxcoll_async_opaque_handler, &filter);
    // A failed registration is only traced; switchover notifications are then never raised.
    if (err != 0) {
        daemon_trace(coll_dtf_options, 7, 0,
                     "Failed to register async opaque handler for traps (%s)\n",
                     std::strerror(err));
    }

    coll_track_cookie = rtslib_open(kOpenFlags);
    INSIST_ERRNO(coll_track_cookie != NULL);
    set_rtsock_slave_mode(coll_track_cookie);
    // The plug-in's own requests are answered synchronously: its descriptor blocks.
    const int flags = fcntl(coll_track_cookie->rh_fd, F_GETFL);
    // Only clears O_NONBLOCK when it is set; a failed F_GETFL is ignored.
    if (flags >= 0 && (flags & O_NONBLOCK) != 0) {
        fcntl(coll_track_cookie->rh_fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    rtslib_set_buffers(coll_track_cookie, kSocketBuffer, kSocketBuffer);

    const int rc = rtslib_seq_error_register(coll_track_cookie, nullptr, coll_sync_mismatch);
    if (rc < 0) {
        GATHERMIB_LOG(LOG_EMERG, SNMP_RTSLIB_FAILURE, "%s: %s: %s", __func__,
                      "rtslib_seq_error_register", std::strerror(errno));
    }
    // The sequence-error registration's result is the init result, negative on failure.
    return rc;
}

extern "C" CORVO_EXPORT void vrxcpic_update(const if_handle *intf) noexcept {
    uint32_t ifindex = 0;
    if (!pic_interface(__func__, intf, &ifindex)) return;
    // A PIC already recorded is kept as it is, with its state and statistics.
    if (gathermib::pic_find(ifindex) == nullptr) vrxcpic_add(ifindex);
}

extern "C" CORVO_EXPORT void vrxcpic_delete(const if_handle *intf) noexcept {
    uint32_t ifindex = 0;
    if (!pic_interface(__func__, intf, &ifindex)) return;
    // The PIC's file records stay until the next file update drops them all.
    if (vrxcpic *pic = gathermib::pic_find(ifindex)) vrxcpic_delete_entry(pic);
}

extern "C" CORVO_EXPORT void *vrxcpic_clear(void) noexcept {
    while (vrxcpic *pic = pic_of(patricia_find_next(&g_pics, nullptr))) vrxcpic_delete_entry(pic);
    // Always returns null after emptying the PIC tree.
    return nullptr;
}

extern "C" CORVO_EXPORT vrxcpic *vrxcpic_lookup(uint32_t ifindex, uint32_t rtid) noexcept {
    vrxcpic *pic = gathermib::pic_find(ifindex);
    // A PIC outside the routing instance rtid is reported as absent.
    if (pic == nullptr || !if_rt_lookup(rtid, ifindex)) return nullptr;
    return pic;
}

extern "C" CORVO_EXPORT vrxcpic *vrxcpic_next(uint32_t ifindex, uint8_t inclusive,
                                              uint32_t rtid) noexcept {
    // PICs not in the routing instance rtid are skipped.
    for (vrxcpic *pic = pic_after(ifindex, inclusive != 0); pic != nullptr;
         pic = pic_after(pic->cp_ifindex, false)) {
        if (if_rt_lookup(rtid, pic->cp_ifindex)) return pic;
    }
    return nullptr;
}

extern "C" CORVO_EXPORT void vrxcpic_getstats(vrxcpic *pic) noexcept {
    agentd_time now{};
    agentd_system_time_up(&now);
    // The handle is fetched before the cache test, so a PIC with no handle ends the process even
    // when its statistics are cached.
    const if_handle intf = gathermib::pic_handle(__func__, pic->cp_ifindex);
    // A valid cache keeps the block already held.
    if (cache_valid(&now, &pic->cp_cache_time) != 0) return;
    if (if_track_lookup(pic->cp_ifindex) == nullptr) {
        daemon_trace(coll_dtf_options, 7, 0, "%s: could not find ifentry for snmp index: %u",
                     __func__, pic->cp_ifindex);
        return;
    }
    const ifd_msg *ifdm = nullptr;
    int rc = get_ifdm(&intf, &ifdm);
    if (rc != 0) {
        daemon_trace(coll_dtf_options, 7, 0,
                     "%s: Failed to fetch IFDM. intf type:%u data:%p code:%u", __func__,
                     IF_HANDLE_TYPE(&intf), intf.ih_data, static_cast<unsigned>(rc));
        INSIST(0);
    }
    const uint32_t ifd_index = ifdm->ifdm_index;
    daemon_trace(coll_dtf_options, 7, 0, "%s: Getting global PIC stats for %u", __func__,
                 ifd_index);
    rts_msg *reply = nullptr;
    // Synchronous request on the plug-in's own handle, keyed by the ifd index rather than the snmp
    // index.
    rc = rtslib_cp_stats_get_by_index(coll_track_cookie, ifd_index, kStatsFlags, &reply);
    if (rc != 0) {
        daemon_trace(coll_dtf_options, 4, 0, "%s: error %d", __func__, rc);
        char name[1024] = "";
        if (get_if_name(&intf, name, sizeof name) != 0) name[0] = '\0';
        check_rtsock_rc("cpic stats", rc, name);
        return;
    }
    // A reply too short to hold the block keeps the old one, as a failed request does.
    if (reply == nullptr || gathermib::msg_length(reply) < kStatsReplyMin) {
        daemon_trace(coll_dtf_options, 4, 0, "%s: short reply: %u bytes", __func__,
                     reply != nullptr ? static_cast<unsigned>(gathermib::msg_length(reply)) : 0u);
        // Called even when the reply is null.
        rtslib_msg_free(coll_track_cookie, reply);
        return;
    }
    const uint8_t *block = reinterpret_cast<const uint8_t *>(reply) + kStatsOffset;
    daemon_trace(coll_dtf_options, 4, 0,
                 "%s: ifd_index:%u, state_id %d seq_num %d used_memory %lld", __func__,
                 gathermib::u32_at(block, VRXCPIC_ST_IFD_INDEX),
                 static_cast<int>(gathermib::u32_at(block, VRXCPIC_ST_STATE_ID)),
                 static_cast<int>(gathermib::u32_at(block, VRXCPIC_ST_SEQ_NUM)),
                 static_cast<long long>(gathermib::u64_at(block, VRXCPIC_ST_USED_MEMORY)));
    std::memcpy(pic->cp_stats, block, sizeof pic->cp_stats);
    // Stamped only after a good reply, so any failure is retried on the next call.
    pic->cp_cache_time = now;
    rtslib_msg_free(coll_track_cookie, reply);
}

extern "C" CORVO_EXPORT int vrxcpic_get_globalstats(uint8_t *out) noexcept {
    // Every field but the three sums stays zero.
    std::memset(out, 0, VRXCPIC_STATS_SIZE);
    uint64_t created = 0, destroyed = 0, ftp_files = 0;
    for (vrxcpic *pic = pic_of(patricia_find_next(&g_pics, nullptr)); pic != nullptr;
         pic = pic_of(patricia_find_next(&g_pics, &pic->cp_node))) {
        // Refreshes each PIC in turn before summing its counters.
        vrxcpic_getstats(pic);
        created += gathermib::u64_at(pic->cp_stats, VRXCPIC_ST_CREATED_FILES);
        destroyed += gathermib::u64_at(pic->cp_stats, VRXCPIC_ST_DESTROYED_FILES);
        ftp_files += gathermib::u64_at(pic->cp_stats, VRXCPIC_ST_FTP_FILES);
    }
    std::memcpy(out + VRXCPIC_ST_CREATED_FILES, &created, sizeof created);
    std::memcpy(out + VRXCPIC_ST_DESTROYED_FILES, &destroyed, sizeof destroyed);
    std::memcpy(out + VRXCPIC_ST_FTP_FILES, &ftp_files, sizeof ftp_files);
    return 0;
}

extern "C" CORVO_EXPORT uint32_t vrxcpic_ifindex(const vrxcpic *pic) noexcept {
    return pic->cp_ifindex;
}
extern "C" CORVO_EXPORT uint8_t vrxcpic_state(const vrxcpic *pic) noexcept { return pic->cp_state; }
extern "C" CORVO_EXPORT uint8_t vrxcpic_last_change(const vrxcpic *pic) noexcept {
    return pic->cp_last_change;
}
extern "C" CORVO_EXPORT int32_t vrxcpic_change_type(const vrxcpic *pic) noexcept {
    return pic->cp_change_type;
}
extern "C" CORVO_EXPORT const uint8_t *vrxcpic_change_date(const vrxcpic *pic) noexcept {
    return pic->cp_change_date;
}
extern "C" CORVO_EXPORT const uint8_t *vrxcpic_stats(const vrxcpic *pic) noexcept {
    return pic->cp_stats;
}
extern "C" CORVO_EXPORT uint32_t vrxcpic_count(void) noexcept { return g_pics.pr_count; }

extern "C" CORVO_EXPORT vrxcpicfile *vrxcpicfile_lookup_key(const uint8_t *key, uint16_t key_len,
                                                            uint32_t rtid) noexcept {
    // A null or empty key finds nothing.
    if (key == nullptr || key_len == 0) return nullptr;
    vrxcpicfile *file = file_of(patricia_get(&g_files, key_len, key));
    if (file == nullptr || !if_rt_lookup(rtid, file->cf_ifindex)) return nullptr;
    return file;
}

extern "C" CORVO_EXPORT vrxcpicfile *vrxcpicfile_next(const uint8_t *key, uint16_t key_len,
                                                      uint8_t inclusive, uint32_t rtid) noexcept {
    // A null or empty key starts at the first record; otherwise the getnext starts at the key,
    // inclusive or not.
    patnode *node = key_len == 0 || key == nullptr
                        ? patricia_find_next(&g_files, nullptr)
                        : patricia_getnext(&g_files, key_len, key, inclusive != 0 ? 1 : 0);
    // Files whose interface is not in the routing instance rtid are skipped.
    for (; node != nullptr; node = patricia_find_next(&g_files, node)) {
        if (if_rt_lookup(rtid, file_of(node)->cf_ifindex)) return file_of(node);
    }
    return nullptr;
}

extern "C" CORVO_EXPORT vrxcpicfile *vrxcpicfile_lookup(uint32_t ifindex,
                                                        const char *name) noexcept {
    if (name == nullptr) return nullptr;
    // A name of 255 bytes or more gives null, since no key can be formed for it.
    return lookup_name(ifindex, name, std::strlen(name));
}

extern "C" CORVO_EXPORT const char *vrxcpicfile_get_fname(const vrxcpicfile *file,
                                                          uint32_t *length) noexcept {
    *length = file->cf_key_len > 5 ? file->cf_key_len - 5 : 0;
    // The name follows the 5-byte key prefix and is not NUL-terminated; its length comes back
    // through length.
    return reinterpret_cast<const char *>(file->cf_key) + 5;
}

extern "C" CORVO_EXPORT uint32_t vrxcpicfile_ifindex(const vrxcpicfile *file) noexcept {
    return file->cf_ifindex;
}
extern "C" CORVO_EXPORT int32_t vrxcpicfile_state(const vrxcpicfile *file) noexcept {
    return file->cf_state;
}
extern "C" CORVO_EXPORT const uint8_t *vrxcpicfile_stats(const vrxcpicfile *file) noexcept {
    return file->cf_stats;
}
extern "C" CORVO_EXPORT uint32_t vrxcpicfile_count(void) noexcept { return g_files.pr_count; }

// Returns cache_valid's nonzero result when the records are fresh, so the caller answers at once;
// 1 when no PIC could be asked; 0 when the request is queued to be answered later through
// vrxCollFileEntry_continue. The key pointer is kept, not copied, so it must stay valid until
// then.
extern "C" CORVO_EXPORT int vrxcoll_check_filecache(const uint8_t *key, uint16_t key_len,
                                                    uint32_t op, uint8_t inclusive,
                                                    void *ctx) noexcept {
    agentd_time now{};
    agentd_system_time_up(&now);
    if (const int fresh = cache_valid(&now, &g_file_cache_time)) return fresh;
    // Only the first stale request starts an update; later ones only queue.
    if (!g_updating) {
        daemon_trace(coll_dtf_options, 4, 0, "%s: requesting cpic file stats", __func__);
        // Records are dropped before the first request, so during an update the tree holds only
        // files reported by this update.
        drop_files();
        // The cache time is not stamped here, so the next call tries the PICs again, now with an
        // empty tree.
        if (!vrxcoll_req_file_stats(0)) return 1;
        g_updating = true;
        // A one-shot timer, with zero interval, due five seconds from now.
        const struct timespec due = evAddTime(evNowTime(), evConsTime(kFileUpdateSeconds, 0));
        if (evSetTimer(global_ctx, vrxcoll_file_timer_handler, nullptr, due, evConsTime(0, 0),
                       &g_file_timer) < 0) {
            GATHERMIB_LOG(LOG_EMERG, SNMP_EVLIB_FAILURE, "%s: %s (%s)", __func__, "evSetTimer",
                          std::strerror(errno));
        }
    }
    auto *req =
        static_cast<file_request *>(agentd_calloc(gathermib::kPool, 1, sizeof(file_request)));
    INSIST_ERRNO(req != NULL);
    req->fr_key = key;
    req->fr_key_len = key_len;
    req->fr_op = op;
    req->fr_inclusive = inclusive;
    req->fr_ctx = ctx;
    // Appended at the tail, so requests are answered in arrival order.
    if (g_queue_tail != nullptr) {
        g_queue_tail->fr_next = req;
    } else {
        g_queue_head = req;
    }
    g_queue_tail = req;
    ++g_queue_count;
    return 0;
}

extern "C" CORVO_EXPORT void vrxCollFileEntry_continue(const uint8_t *key, uint16_t key_len,
                                                       uint32_t op, uint8_t inclusive,
                                                       void *ctx) noexcept {
    // The routing instance comes from the request context held with the queued request.
    const uint32_t rtid = vrx_get_rtid(static_cast<const ns_request *>(ctx));
    vrxcpicfile *file = op == VRXCOLL_OP_GET ? vrxcpicfile_lookup_key(key, key_len, rtid)
                                             : vrxcpicfile_next(key, key_len, inclusive, rtid);
    // Answers the request named by the key with the record found, or with null.
    snmpEntry_continue_key(key, file);
}

extern "C" CORVO_EXPORT void vrxcoll_shutdown(void) noexcept {
    // Held-back requests are answered from the records at hand before these go.
    if (g_updating) {
        disarm_file_timer(__func__);
        vrxcoll_file_update_finished();
    }
    drop_files();
    vrxcpic_clear();
    // A zeroed cache time makes the next file-table request start a new update.
    g_file_cache_time = agentd_time{};
}

// The number of requests waiting for the file update to end.
extern "C" CORVO_EXPORT uint32_t vrxcoll_queued_requests(void) noexcept { return g_queue_count; }
extern "C" CORVO_EXPORT int vrxcoll_file_update_running(void) noexcept {
    return g_updating ? 1 : 0;
}
