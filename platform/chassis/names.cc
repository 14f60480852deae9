// Engine host names, their parts, and configuration-group names.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chassis.h"

namespace {

// Builds and recognizes engine host names such as re0, lcc2-re1, scc-re0, sfc0-re1 and
// member7-re0, and checks configuration-group names such as member3, lcc1-member2, re1 and lcc4.
// Every former writes through form, which returns 0 only when the whole name fits and -1
// otherwise. The recognizers share a cursor parser: literal and number advance a const char
// pointer and report failure, and each check then requires the string to end. The ore formers name
// the other engine as 1 - slot. The node-virtualization check compares against the name held in
// the chassis profile.
int form(char *buf, int size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// vsnprintf returns the length the full text needs; when that reaches size the output was cut to a
// NUL-terminated prefix (scc for scc-re0 in four bytes) and -1 is returned.
int form(char *buf, int size, const char *fmt, ...) {
    if (buf == nullptr || size <= 0) return -1;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, static_cast<size_t>(size), fmt, ap);
    va_end(ap);
    return n >= 0 && n < size ? 0 : -1;
}

// Reads a decimal number of at most 9 digits at *p; advances past it.
bool number(const char *&p, int *out) {
    // A number must start with a digit, so "lcc-re0" fails; the nine-digit cap keeps v within int,
    // so 1234567890 is rejected instead of overflowing. On failure p may already be advanced.
    if (*p < '0' || *p > '9') return false;
    int v = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
        if (++digits > 9) return false;
        v = v * 10 + (*p++ - '0');
    }
    *out = v;
    return true;
}

bool literal(const char *&p, const char *word) {
    const size_t n = std::strlen(word);
    // strncmp stops at the end of p, so a name shorter than word fails without reading past it.
    if (std::strncmp(p, word, n) != 0) return false;
    p += n;
    return true;
}

// "<word><n>" exactly.
bool word_number(const char *name, const char *word, int *n) {
    if (name == nullptr) return false;
    const char *p = name;
    // Leading zeros are accepted: "member03" yields 3.
    return literal(p, word) && number(p, n) && *p == '\0';
}

// "-re<slot>" to the end, slot 0 or 1.
bool re_suffix(const char *&p, int *slot) {
    // A slot above 1 fails only after its digits are read: "lcc2-re2" is rejected.
    return literal(p, "-re") && number(p, slot) && *p == '\0' && *slot <= 1;
}

}  // namespace

extern "C" PLATFORM_EXPORT int vrx_hostname_form_single_re(char *buf, int size, int slot) noexcept {
    return form(buf, size, "re%d", slot);
}
extern "C" PLATFORM_EXPORT int vrx_hostname_form_single_ore(char *buf, int size,
                                                            int slot) noexcept {
    // Slot 0 gives re1 and slot 1 gives re0.
    return form(buf, size, "re%d", 1 - slot);
}
extern "C" PLATFORM_EXPORT int vrx_hostname_form_chassis_re(char *buf, int size, int lcc,
                                                            int slot) noexcept {
    return form(buf, size, "lcc%d-re%d", lcc, slot);
}
extern "C" PLATFORM_EXPORT int vrx_hostname_form_chassis_ore(char *buf, int size, int lcc,
                                                             int slot) noexcept {
    return form(buf, size, "lcc%d-re%d", lcc, 1 - slot);
}
extern "C" PLATFORM_EXPORT int vrx_hostname_form_chassis_re0(char *buf, int size,
                                                             int lcc) noexcept {
    return form(buf, size, "lcc%d-re0", lcc);
}
extern "C" PLATFORM_EXPORT int vrx_hostname_form_chassis_re1(char *buf, int size,
                                                             int lcc) noexcept {
    return form(buf, size, "lcc%d-re1", lcc);
}
extern "C" PLATFORM_EXPORT int vrx_hostname_form_scc_re(char *buf, int size, int slot) noexcept {
    return form(buf, size, "scc-re%d", slot);
}
extern "C" PLATFORM_EXPORT int vrx_hostname_form_scc_ore(char *buf, int size, int slot) noexcept {
    return form(buf, size, "scc-re%d", 1 - slot);
}
extern "C" PLATFORM_EXPORT int vrx_hostname_form_scc_re0(char *buf, int size) noexcept {
    return form(buf, size, "scc-re0");
}
extern "C" PLATFORM_EXPORT int vrx_hostname_form_scc_re1(char *buf, int size) noexcept {
    return form(buf, size, "scc-re1");
}
extern "C" PLATFORM_EXPORT int vrx_hostname_form_virtual_chassis_re(char *buf, int size, int slot,
                                                                    int member) noexcept {
    return form(buf, size, "member%d-re%d", member, slot);
}
extern "C" PLATFORM_EXPORT int vrx_hostname_form_virtual_chassis_ore(char *buf, int size, int slot,
                                                                     int member) noexcept {
    return form(buf, size, "member%d-re%d", member, 1 - slot);
}
extern "C" PLATFORM_EXPORT int nvrx_hostname_form_chassis_re(char *buf, int size, int slot, int id,
                                                             int c1, int c0) noexcept {
    (void)c1;
    (void)c0;
    return form(buf, size, "sfc%d-re%d", id, slot);
}
extern "C" PLATFORM_EXPORT int nvrx_hostname_form_chassis_ore(char *buf, int size, int slot, int id,
                                                              int c1, int c0) noexcept {
    (void)c1;
    (void)c0;
    return form(buf, size, "sfc%d-re%d", id, 1 - slot);
}

extern "C" PLATFORM_EXPORT int vrx_hostname_tokenize(const char *name, vrx_hostname_tokens *t,
                                                     int mode) noexcept {
    if (name == nullptr || t == nullptr) return -1;
    (void)mode;
    // Zeroing first means a failed call leaves every flag 0 and a successful one sets only the
    // matching form's flag.
    std::memset(t, 0, sizeof *t);
    const char *p = name;
    int slot = -1;
    int n = 0;
    bool ok = false;
    // master and backup get vt_valid alone; slot stays -1, so neither vt_re0 nor vt_re1 is set.
    if (std::strcmp(name, "master") == 0 || std::strcmp(name, "backup") == 0) {
        ok = true;
    } else if (p = name; literal(p, "re") && number(p, &slot) && *p == '\0' && slot <= 1) {
        ok = true;
        t->vt_plain = 1;
    } else if (p = name; literal(p, "lcc") && number(p, &n) && re_suffix(p, &slot)) {
        ok = true;
        t->vt_lcc = 1;
    } else if (p = name; literal(p, "scc") && re_suffix(p, &slot)) {
        ok = true;
        t->vt_scc = 1;
    } else if (p = name; literal(p, "sfc") && number(p, &n) && re_suffix(p, &slot)) {
        ok = true;
        t->vt_sfc = 1;
    } else if (p = name; literal(p, "member") && number(p, &n) && re_suffix(p, &slot)) {
        ok = true;
        t->vt_member = 1;
    } else if (word_number(name, "node", &n)) {
        ok = true;
        t->vt_node = 1;
    }
    if (!ok) return -1;
    t->vt_valid = 1;
    t->vt_number = n;
    t->vt_re0 = slot == 0;
    t->vt_re1 = slot == 1;
    return 0;
}

extern "C" PLATFORM_EXPORT int vchassis_is_valid_member_group_name(const char *name) noexcept {
    int m;
    return word_number(name, "member", &m) ? 1 : 0;
}

extern "C" PLATFORM_EXPORT int vchassis_member_group_name_check(const char *name,
                                                                int member) noexcept {
    int m;
    // "member3" with member 3 gives 1; the bare word "member" fails because a number is required.
    return word_number(name, "member", &m) && m == member ? 1 : 0;
}

namespace {
bool mc_vc_member(const char *name, int *l, int *m) {
    if (name == nullptr) return false;
    const char *p = name;
    // Both numbers are required and the string must end after the member number: "lcc1-member2"
    // gives l 1 and m 2.
    return literal(p, "lcc") && number(p, l) && literal(p, "-member") && number(p, m) && *p == '\0';
}
}  // namespace

extern "C" PLATFORM_EXPORT int
vchassis_is_valid_mc_vc_member_group_name(const char *name) noexcept {
    int l, m;
    return mc_vc_member(name, &l, &m) ? 1 : 0;
}

extern "C" PLATFORM_EXPORT int
vchassis_mc_vc_member_group_name_check(const char *name, int logical_id, int member) noexcept {
    int l, m;
    return mc_vc_member(name, &l, &m) && l == logical_id && m == member ? 1 : 0;
}

extern "C" PLATFORM_EXPORT int mchassis_is_valid_re_group_name(const char *name) noexcept {
    int s;
    // Only re0 and re1 are valid here; the check below compares with the given slot and applies no
    // such bound.
    return word_number(name, "re", &s) && s <= 1 ? 1 : 0;
}

extern "C" PLATFORM_EXPORT int mchassis_re_group_name_check(const char *name, int slot) noexcept {
    int s;
    return word_number(name, "re", &s) && s == slot ? 1 : 0;
}

extern "C" PLATFORM_EXPORT int mchassis_is_valid_lcc_group_name(const char *name) noexcept {
    int n;
    return word_number(name, "lcc", &n) ? 1 : 0;
}

extern "C" PLATFORM_EXPORT int mchassis_lcc_group_name_check(const char *name, int lcc,
                                                             int member) noexcept {
    (void)member;
    int n;
    return word_number(name, "lcc", &n) && n == lcc ? 1 : 0;
}

extern "C" PLATFORM_EXPORT int mchassis_node_virt_group_name_check(const char *name) noexcept {
    const char *mine = chassis_profile_get()->cp_node_virt_name;
    // An empty profile name never matches, even an empty name.
    return name != nullptr && mine[0] != '\0' && std::strcmp(name, mine) == 0 ? 1 : 0;
}
