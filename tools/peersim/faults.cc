// faults.cc - a lock held by another owner, and a request cut off while it is
// still arriving.
#include "faults_internal.h"

namespace peersim {

namespace {

// Only these four bytes count as blanks, so skip_space stops at any other byte, including a
// vertical tab or form feed.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view skip_space(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    return s;
}

}  // namespace

// A locked-by rule must stand alone on lock-configuration, because the refusal it makes is the
// whole answer. An early rule may carry close; delay and times are not in the shaped list, so they
// pass.
bool check_fault_rule(const Rule &rule, std::string &error) {
    if (rule.has_locked_by) {
        if (rule.element != "lock-configuration") {
            error = "\"locked-by\" applies to lock-configuration";
            return false;
        }
        if (rule.has_reply || rule.has_raw || rule.has_error || rule.abort) {
            error = "\"locked-by\" is the answer: no reply, raw, error or abort beside it";
            return false;
        }
    }
    // Any action that writes bytes or shapes a reply counts as shaped, since an early rule acts
    // before there is a request to answer.
    if (rule.early) {
        // Nothing is answered: the request has not even ended when the rule acts.
        const bool shaped = rule.has_reply || rule.has_raw || rule.has_error || rule.abort ||
                            rule.cut >= 0 || rule.hang || rule.split >= 0 || rule.pad ||
                            !rule.multi.empty() || rule.has_locked_by || rule.refuse;
        if (!rule.close || shaped) {
            error = "\"early\" goes with \"close\" (and \"delay\", \"times\") only";
            return false;
        }
        // An early rule can only see the element name and the bytes so far. Attributes, the
        // opening exchange, remote commands and aborts cannot be told apart from a partial <rpc>,
        // so these matches are refused.
        if (rule.has_attribute || rule.element == "hello" || rule.element == "rcmd" ||
            rule.element == "abort") {
            error = "an \"early\" rule matches a request by its element name and ~TEXT";
            return false;
        }
    }
    return true;
}

std::string lock_held_message(std::string_view owner) {
    return "configuration database locked by " + std::string(owner);
}

// A <force/> child lets the request through, so the default answer takes the lock from whoever
// holds it.
std::optional<std::string> locked_by_answer(const Rule &rule, const Element &request) {
    if (request.child("force")) return std::nullopt;
    return lock_held_message(rule.locked_by);
}

// Trace: for "  <rpc>\n<load-configuration url=" it skips the blanks, accepts "<rpc" and then ">",
// skips the line feed and returns "load-configuration". For "<rpc><load-conf" no delimiter has
// arrived yet, so it returns "".
std::string arriving_request(std::string_view pending) {
    std::string_view s = skip_space(pending);
    constexpr std::string_view kRpc = "<rpc";
    if (s.substr(0, kRpc.size()) != kRpc) return {};
    s.remove_prefix(kRpc.size());
    if (s.empty() || (s.front() != '>' && !is_space(s.front())))
        return {};  // "<rpcx", or more to come
    const std::size_t gt = s.find('>');
    // A '/' just before the first '>' means an <rpc .../> with nothing inside; no '>' yet means
    // the rpc tag is still arriving.
    if (gt == std::string_view::npos || (gt > 0 && s[gt - 1] == '/')) return {};
    s = skip_space(s.substr(gt + 1));
    // A closing tag, a processing instruction, a comment or a declaration is not a request
    // element.
    if (s.size() < 2 || s.front() != '<' || s[1] == '/' || s[1] == '?' || s[1] == '!') return {};
    s.remove_prefix(1);
    const std::size_t end = s.find_first_of(" \t\r\n/>");
    if (end == std::string_view::npos) return {};  // the name may go on
    return std::string(s.substr(0, end));
}

// The name is worked out at most once per call, and only after a live early rule is found. A times
// of 0 means the rule is used up. A negative times never changes, so that rule matches without
// limit.
const Rule *match_early(std::vector<Rule> &rules, std::string_view pending) {
    std::string name;
    bool named = false;
    for (Rule &r : rules) {
        if (!r.early || r.times == 0) continue;
        if (!named) {
            name = arriving_request(pending);
            named = true;
            // Until the name is complete, no early rule can match, whatever its element.
            if (name.empty()) return nullptr;
        }
        if (r.element != "*" && r.element != name) continue;
        // TEXT is searched for only in the bytes received so far, so a rule can start to match on
        // a later call, once more of the request has arrived.
        if (!r.contains.empty() && pending.find(r.contains) == std::string_view::npos) continue;
        if (r.times > 0) --r.times;
        return &r;
    }
    return nullptr;
}

}  // namespace peersim
