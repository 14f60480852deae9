// script_internal.h - an engine's script: rules that replace the default answer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace peersim {

// One rule: what it matches and what the engine then does.
struct Rule {
    // Match: the RPC's request element name ("command", "lock-configuration", ...),
    // "hello" for the opening exchange, "rcmd" for a remote-command request, "abort"
    // for a bare abort, "*" for any RPC.
    std::string element;
    std::string attribute, attribute_value;  // [name=value] on the request element
    bool has_attribute = false;
    std::string contains;  // ~"text": substring of the RPC's bytes
    int times = -1;        // uses left; -1: no limit

    // Actions.
    bool has_reply = false;
    std::string reply;  // body inside the reply element
    bool has_raw = false;
    std::string raw;  // bytes sent as they are, instead of a framed reply
    bool has_error = false;
    std::string error;               // a reply holding one error element with this message
    int delay_ms = 0;                // before the first byte
    long cut = -1;                   // send only this many bytes of the framed reply ...
    int resume_ms = -1;              // ... and the rest this much later (else: close or hang)
    bool close = false;              // close the connection instead of answering (or after the cut)
    bool hang = false;               // never answer this or any later RPC on the connection
    bool refuse = false;             // opening exchange: answer with an error and close
    bool abort = false;              // answer with a bare <abort/>
    int split = -1;                  // write the end marker in two writes, split after N characters
    bool pad = false;                // blanks around the end marker
    std::vector<std::string> multi;  // wrap the body in multi-engine results, one item each
    bool early = false;              // tried as soon as the request's start has arrived
    bool has_locked_by = false;
    std::string locked_by;  // lock requests: refused as held by this owner (unless forced)

    int line = 0;
};

// Parses a script; on failure returns false with "line N: ..." in error.
bool parse_script(std::string_view text, std::vector<Rule> &rules, std::string &error);

}  // namespace peersim
