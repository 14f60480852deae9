// Method choosers by record kind: client socket records and peer sessions each
// get their own send, get and end-of-input methods.
#include <cerrno>

#include "insist.h"
#include "peer_internal.h"
#include "streamkit.h"

namespace {

// End of input of a client socket record: 1 when its reader has met the end.
int mgmt_sock_valid(void *record) {
    auto *msp = static_cast<mgmt_sock *>(record);
    if (msp == nullptr) {
        errno = EINVAL;
        return 1;
    }
    INSIST(msp->ms_fbp != NULL);
    return (msp->ms_fbp->fb_flags & FBUF_EOF) != 0 ? 1 : 0;
}

xml_send_method_t choose_send(void *s) {
    switch (get_mgmt_interface_type(s)) {
    case MGMT_IF_CLIENT_SOCKET:
        return ms_peer_send_line;
    case MGMT_IF_PEER:
        return mgmt_peer_send_line;
    default:
        return nullptr;
    }
}

xml_get_method_t choose_get(void *s) {
    switch (get_mgmt_interface_type(s)) {
    case MGMT_IF_CLIENT_SOCKET:
        return mgmt_sock_get_xml;
    case MGMT_IF_PEER:
        return mgmt_peer_get_xml;
    default:
        return nullptr;
    }
}

xml_eof_method_t choose_eof(void *s) {
    switch (get_mgmt_interface_type(s)) {
    case MGMT_IF_CLIENT_SOCKET:
        return mgmt_sock_valid;
    case MGMT_IF_PEER:
        return mgmt_peer_eof;
    default:
        return nullptr;
    }
}

}  // namespace

extern "C" CORVO_EXPORT void register_rtti_xml_methods(void) noexcept {
    xml_set_rtti_send_metod(choose_send);
    xml_set_rtti_get_method(choose_get);
    xml_set_rtti_eof_method(choose_eof);
}
