// The parsed request: the client session, the command words and the arguments.
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cfgdb.h"

// A parsed command: its words in order, then named arguments in the order they were added. An
// argument given without a value is a flag, whose stored value is its own name.
struct ddl_request {
    struct mgmt_peer *client = nullptr;
    std::vector<std::string> words;
    struct Arg {
        std::string name;
        std::string value;
        bool flag;
    };
    std::vector<Arg> args;

    // Returns the first argument with this exact name, or null. Names are unique because
    // cfgdb_request_add_arg refuses a repeated name.
    const Arg *find(const char *name) const {
        if (name == nullptr) return nullptr;
        for (const Arg &arg : args) {
            if (arg.name == name) return &arg;
        }
        return nullptr;
    }
};

namespace {

// An empty value, or one holding a blank, quote, backslash, semicolon or brace, is quoted so that
// it reads back as a single word.
bool needs_quotes(const std::string &value) {
    return value.empty() || value.find_first_of(" \t\"\\;{}") != std::string::npos;
}

// Words are separated by one space, except before the first. Inside quotes only '"' and '\' are
// escaped: the value say "hi" becomes "say \"hi\"".
void append_word(std::string &out, const std::string &word, bool quote) {
    if (!out.empty()) out += ' ';
    if (!quote) {
        out += word;
        return;
    }
    out += '"';
    for (char c : word) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

}  // namespace

extern "C" PLATFORM_EXPORT struct mgmt_peer *ddl_request_client(const ddl_request *req) noexcept {
    return req != nullptr ? req->client : nullptr;
}

// Gives 0 both for a missing argument and for an empty value. ddl_get_value_string tells the two
// apart.
extern "C" PLATFORM_EXPORT int ddl_get_value_length(const ddl_request *req,
                                                    const char *name) noexcept {
    const ddl_request::Arg *arg = req != nullptr ? req->find(name) : nullptr;
    return arg != nullptr ? static_cast<int>(arg->value.size()) : 0;
}

extern "C" PLATFORM_EXPORT const char *ddl_get_value_string(const ddl_request *req,
                                                            const char *name) noexcept {
    const ddl_request::Arg *arg = req != nullptr ? req->find(name) : nullptr;
    return arg != nullptr ? arg->value.c_str() : nullptr;
}

// Returns 1 when no such argument exists, 0 once it is erased. The pointer is turned into an
// index, so the order of the remaining arguments is kept.
extern "C" PLATFORM_EXPORT int ddl_build_remove_arg(ddl_request *req, const char *name) noexcept {
    const ddl_request::Arg *arg = req != nullptr ? req->find(name) : nullptr;
    if (arg == nullptr) return 1;
    req->args.erase(req->args.begin() + (arg - req->args.data()));
    return 0;
}

extern "C" PLATFORM_EXPORT int ddl_build_original_command(const ddl_request *req, char *buf,
                                                          size_t size) noexcept {
    // The buffer is emptied first, so any failure leaves an empty string and never a cut-off
    // command.
    if (buf != nullptr && size > 0) buf[0] = '\0';
    if (req == nullptr || buf == nullptr) return 1;
    try {
        std::string text;
        // The command words are written as they are, never quoted. Each argument adds its name,
        // plus its value unless it is a flag.
        for (const std::string &word : req->words) append_word(text, word, false);
        for (const ddl_request::Arg &arg : req->args) {
            append_word(text, arg.name, false);
            if (!arg.flag) append_word(text, arg.value, needs_quotes(arg.value));
        }
        // The text must fit with its terminator: "show version" has 12 characters and needs a size
        // of 13.
        if (text.size() >= size) return 1;
        std::memcpy(buf, text.c_str(), text.size() + 1);
        return 0;
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return 1;
    }
}

// Splits the command on spaces and tabs into words, with no quoting. A null command gives no
// words, and trailing blanks yield no empty word.
extern "C" PLATFORM_EXPORT ddl_request *cfgdb_request_new(struct mgmt_peer *client,
                                                          const char *command) noexcept {
    try {
        auto req = std::make_unique<ddl_request>();
        req->client = client;
        const char *p = command != nullptr ? command : "";
        while (*p != '\0') {
            size_t blanks = std::strspn(p, " \t");
            p += blanks;
            size_t n = std::strcspn(p, " \t");
            if (n > 0) req->words.emplace_back(p, n);
            p += n;
        }
        return req.release();
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return nullptr;
    }
}

// Refuses a null, empty or repeated name with EINVAL. A null value makes the argument a flag,
// whose value is its own name.
extern "C" PLATFORM_EXPORT int cfgdb_request_add_arg(ddl_request *req, const char *name,
                                                     const char *value) noexcept {
    if (req == nullptr || name == nullptr || *name == '\0' || req->find(name) != nullptr) {
        errno = EINVAL;
        return -1;
    }
    try {
        req->args.push_back({name, value != nullptr ? value : name, value == nullptr});
        return 0;
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return -1;
    }
}

// Frees the request and every word and argument it owns; the client pointer is not freed.
extern "C" PLATFORM_EXPORT void cfgdb_request_free(ddl_request *req) noexcept { delete req; }
