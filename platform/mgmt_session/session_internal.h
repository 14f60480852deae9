// Shared pieces of the session library: the installed I/O methods and text escaping.
#pragma once

#include <cstdarg>
#include <string>

#include "mgmt_session.h"

struct fbuf;

namespace mgmt_session {

// The reader of a session record of either kind, or NULL.
fbuf *reader_of(void *s);

// The methods that apply to session record s: its chooser's, else the installed one.
xml_send_method_t send_method_for(void *s);
xml_get_method_t get_method_for(void *s);

// Formats into a string; empty on a format error.
std::string vformat(const char *fmt, va_list ap);
// Appends text escaped for XML element text ('&', '<', '>'); for an attribute
// value '"' is escaped too.
void append_escaped(std::string &out, const char *text, bool attribute = false);
// Writes text through the send method of s; 0 or -1.
int send_text(void *s, const std::string &text);

}  // namespace mgmt_session
