// Shared pieces of the audit client tests: records, the audit daemon sink, logs.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>

#include "auditd_sink.h"
#include "quillkit.h"
#include "tool_support/child_server.h"
#include "tool_support/child_test.h"
#include "tollgate.h"

namespace tollgate_test {

// A record with a name, a type word and a second name; the other bytes are a
// pattern that must arrive unchanged.
inline audit_msg make_record(const std::string &name, std::uint32_t type = 0,
                             const std::string &name2 = "") {
    audit_msg rec;
    for (std::size_t i = 0; i < sizeof rec.am_bytes; ++i)
        rec.am_bytes[i] = static_cast<unsigned char>(i * 7);
    std::memcpy(rec.am_bytes + AUDIT_MSG_OFF_TYPE, &type, sizeof type);
    std::memset(rec.am_bytes + AUDIT_MSG_OFF_NAME, 'x', AUDIT_MSG_NAME_SIZE);
    std::memset(rec.am_bytes + AUDIT_MSG_OFF_NAME2, 'y', AUDIT_MSG_NAME_SIZE);
    std::memcpy(rec.am_bytes + AUDIT_MSG_OFF_NAME, name.c_str(),
                std::min(name.size() + 1, std::size_t{AUDIT_MSG_NAME_SIZE}));
    std::memcpy(rec.am_bytes + AUDIT_MSG_OFF_NAME2, name2.c_str(),
                std::min(name2.size() + 1, std::size_t{AUDIT_MSG_NAME_SIZE}));
    return rec;
}

inline bool start_auditd(tool_support::ChildServer &sink, bool ring) {
    auditd_sink::Options options;
    options.ring = ring;
    return sink.start([options](std::FILE *out) { return auditd_sink::run(options, out); },
                      "listening on");
}

// Everything the client logged, one line per message (tagged and untagged).
std::string &logged();

class Tollgate : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tool_support::skip_reason().empty()) GTEST_SKIP() << tool_support::skip_reason();
        logging_set_level(LOG_DEBUG);  // the client's debug lines are part of what is checked
        logging_set_mode(LOGGING_MODE_SYSLOG);
        logging_register_logfunc(record_tagged);
        logged().clear();
    }
    static void record_tagged(int, const char *, const char *, const char *const *, const char *fmt,
                              va_list ap);
};

}  // namespace tollgate_test
