// faults_internal.h - scripted faults that need more than a shaped answer: a
// configuration lock held by another owner, and a request cut off while it is
// still arriving (a connection lost in the middle of a pushed configuration).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script_internal.h"
#include "xml_reader_internal.h"

namespace peersim {

// Checks how the fault actions combine with the others; false with the reason.
bool check_fault_rule(const Rule &rule, std::string &error);

// The answer's message when a lock request finds the lock held by owner.
std::string lock_held_message(std::string_view owner);

// A lock request matched by a locked-by rule: the refusal's body, or nothing when
// the request carries <force/> (the default answer then takes the lock).
std::optional<std::string> locked_by_answer(const Rule &rule, const Element &request);

// The name of the request element inside an <rpc> that is still arriving in
// pending; "" until its name is complete, or when pending is no <rpc>.
std::string arriving_request(std::string_view pending);

// The first early rule that matches the request arriving in pending (its element
// and ~TEXT so far); uses up one of the rule's times. NULL when none does.
const Rule *match_early(std::vector<Rule> &rules, std::string_view pending);

}  // namespace peersim
