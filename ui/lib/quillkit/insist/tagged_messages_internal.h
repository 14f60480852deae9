// tagged_messages_internal.h - one list per library of the tagged messages it logs.
//
// A tagged message is logged with logging_event(): a tag such as "LIBVRX_FILE_COPY_FAILED",
// the NULL-terminated list of its structured-data parameter names, and a format that starts
// with "<tag>: " and has one conversion per parameter name, in the order of the names. A
// library that logs such messages writes each of them once, in one list in its public header,
// and everything else is generated from that list:
//
// include/<lib>.h - the list and the message numbers that index the exported table (plain C).
// One XX(name, tag, (parameter names)) per message; message n is the n-th entry. (Each macro
// below continues its lines with backslashes, left out here.)
//
//     #define STREAMKIT_MESSAGE_MAP(XX)
//         XX(FBUF_POLL, LIBVRX_FBUF_POLL, ("command", "error-message"))
//         XX(FILE_COPY_FAILED, LIBVRX_FILE_COPY_FAILED,
//            ("source-filename", "destination-filename"))
//
//     /* clang-format off */
//     enum {
//         STREAMKIT_MSG_NONE = 0,
//     #define STREAMKIT_MSG_NUMBER(name, tag, params) STREAMKIT_MSG_##name,
//         STREAMKIT_MESSAGE_MAP(STREAMKIT_MSG_NUMBER)
//     #undef STREAMKIT_MSG_NUMBER
//         STREAMKIT_MSG_LAST
//     };
//     /* clang-format on */
//     CORVO_EXPORT extern const char *const *const errmsg_streamkit_tags[];
//
// <lib>/errmsg.cc - the exported table: an empty row, one row of names per message, an
// empty row.
//
//     CORVO_MESSAGE_TABLE(errmsg_streamkit_tags, STREAMKIT_MESSAGE_MAP);
//
// <lib>/messages_internal.h - the library's logging call.
//
//     #define STREAMKIT_LOG(priority, tag, fmt, ...)
//         CORVO_LOG_TAGGED(STREAMKIT_MESSAGE_MAP, errmsg_streamkit_tags, priority, tag,
//                          fmt __VA_OPT__(, ) __VA_ARGS__)
//
// A call names the tag as it appears in the log and gives the text after "<tag>: ":
//
//     STREAMKIT_LOG(LOG_ERR, LIBVRX_FILE_COPY_FAILED, "Failed to copy from %s to %s", from, to);
//
// which is logging_event(LOG_ERR, "LIBVRX_FILE_COPY_FAILED", <row of that message>,
// "LIBVRX_FILE_COPY_FAILED: Failed to copy from %s to %s", from, to). The compiler refuses a
// tag that is not in the list, arguments that do not match the format (logging_event's printf
// attribute), and a format whose conversions ("%%" aside) are not one per parameter name.
//
// <lib>/tests/messages_test.cc pins every row: number, tag and parameter names, written out
// as daemons read them, so that an edit of the list that would change the exported table
// fails a test.
//
// Adding a message: append an XX entry at the end of the list (numbers are part of the
// interface: never insert, remove or reorder), add its row to the library's messages test,
// and log it with the library's call.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "quillkit.h"

namespace corvo_messages {

// One entry of a list as the checks see it.
struct Message {
    std::string_view tag;
    std::size_t names;  // parameter names
};

struct Found {
    std::size_t number;  // 0 when the tag is not listed
    std::size_t names;
};

constexpr std::size_t count_names(std::initializer_list<const char *> names) {
    return names.size();
}

// Conversions of a printf format: every '%' except the pairs of "%%".
constexpr std::size_t count_conversions(std::string_view fmt) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%') continue;
        if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
            ++i;
            continue;
        }
        ++n;
    }
    return n;
}

template <std::size_t N>
constexpr Found find(const std::array<Message, N> &list, std::string_view tag) {
    for (std::size_t i = 0; i < N; ++i) {
        if (list[i].tag == tag) return {i + 1, list[i].names};
    }
    return {0, 0};
}

template <std::size_t N> constexpr bool unique_tags(const std::array<Message, N> &list) {
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t j = i + 1; j < N; ++j) {
            if (list[i].tag == list[j].tag) return false;
        }
    }
    return true;
}

}  // namespace corvo_messages

// The list as constexpr std::array<corvo_messages::Message, N>; entry n - 1 is message n.
#define CORVO_MESSAGE_LIST(MAP)                                                                    \
    std::array { MAP(CORVO_MESSAGE_ENTRY_) }
#define CORVO_MESSAGE_ENTRY_(name, tag, params)                                                    \
    ::corvo_messages::Message{#tag, CORVO_MESSAGE_COUNT_ params},
#define CORVO_MESSAGE_COUNT_(...) ::corvo_messages::count_names({__VA_ARGS__})

// Defines the exported table `table` of the list: rows of names, each ended by NULL, with
// an empty row first and last.
#define CORVO_MESSAGE_TABLE(table, MAP)                                                            \
    namespace {                                                                                    \
    constexpr const char *const corvo_row_none_[] = {nullptr};                                     \
    MAP(CORVO_MESSAGE_ROW_)                                                                        \
    static_assert(::corvo_messages::unique_tags(CORVO_MESSAGE_LIST(MAP)),                          \
                  "a tag is listed twice in " #MAP);                                               \
    }                                                                                              \
    extern "C" CORVO_EXPORT const char *const *const table[] = {                                   \
        corvo_row_none_, MAP(CORVO_MESSAGE_ROW_REF_) corvo_row_none_}
#define CORVO_MESSAGE_ROW_(name, tag, params)                                                      \
    constexpr const char *const corvo_row_##name[] = {CORVO_MESSAGE_NAMES_ params};
#define CORVO_MESSAGE_NAMES_(...) __VA_ARGS__ __VA_OPT__(, ) nullptr
#define CORVO_MESSAGE_ROW_REF_(name, tag, params) corvo_row_##name,

// Logs the message `tag` of the list MAP with its row of `table`; `fmt` is the string
// literal that follows "<tag>: ".
#define CORVO_LOG_TAGGED(MAP, table, priority, tag, fmt, ...)                                      \
    do {                                                                                           \
        constexpr ::corvo_messages::Found corvo_message_ =                                         \
            ::corvo_messages::find(CORVO_MESSAGE_LIST(MAP), #tag);                                 \
        static_assert(corvo_message_.number != 0, #tag " is not listed in " #MAP);                 \
        static_assert(corvo_message_.number == 0 ||                                                \
                          ::corvo_messages::count_conversions(fmt) == corvo_message_.names,        \
                      #tag ": the format needs one conversion per parameter name");                \
        ::logging_event((priority), #tag, (table)[corvo_message_.number],                          \
                        #tag ": " fmt __VA_OPT__(, ) __VA_ARGS__);                                 \
    } while (0)
