// Transfer names and the command lines of the openers by extension built from
// arbitrary names: never past the buffer, and every quoted name reads back
// exactly as given, in single quotes where the shell expands nothing.
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <string>

#include "popen_ext_internal.h"
#include "streamkit.h"

namespace {

// Reads one shell word at s made of single-quoted stretches joined by \' (an
// escaped quote): returns the text it stands for and moves s past it. Nothing
// inside single quotes is expanded, so any other form is a fault.
std::string unquote(const char *&s) {
    if (*s != '\'') abort();
    std::string out;
    for (;;) {
        if (*s == '\'') {
            for (++s; *s != '\''; ++s) {
                if (*s == '\0') abort();
                out.push_back(*s);
            }
            ++s;
        } else if (s[0] == '\\' && s[1] == '\'') {
            out.push_back('\'');
            s += 2;
        } else {
            return out;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 9 || size > 4096) return 0;
    time_t when = 0;
    memcpy(&when, data, sizeof when < 8 ? sizeof when : 8);
    const int bufsize = data[8];
    // A time the C library cannot put on the calendar ends the process by design (the
    // caller passed a time no clock gives); only the others say anything about names.
    struct tm probe;
    if ((data[8] & 1 ? gmtime_r(&when, &probe) : localtime_r(&when, &probe)) == nullptr) return 0;
    const std::string name(reinterpret_cast<const char *>(data) + 9, size - 9);
    const std::string cname = name.substr(0, name.find('\0'));
    char *buf = static_cast<char *>(malloc(bufsize + 1));
    make_transfer_name_time(buf, bufsize, cname.c_str(), &when, data[8] & 1, data[8] & 2 ? 1 : 0);
    if (bufsize > 0 && strlen(buf) >= static_cast<size_t>(bufsize)) abort();
    free(buf);

    streamkit::CommandLine read_cmd;
    if (streamkit::build_read_command(read_cmd, cname.c_str(), nullptr, POPEN_SOURCE_FILE,
                                      data[8] & 4 ? "k" : nullptr, nullptr)) {
        const char *s = read_cmd.c_str();
        if (strlen(s) > 1023 || *s++ != '<') abort();
        if (unquote(s) != cname) abort();
    }
    streamkit::CommandLine write_cmd;
    if (streamkit::build_write_command(write_cmd, cname.c_str(), nullptr)) {
        const char *s = strstr(write_cmd.c_str(), " >'");
        if (s == nullptr) abort();
        s += 2;
        if (unquote(s) != cname || *s != '\0') abort();
    }
    return 0;
}
