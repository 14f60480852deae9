// tagged_messages_test_internal.h - the check behind every library's messages test.
//
// A library's test writes its exported parameter-name table out row by row, as daemons
// read it (number, tag, names), and hands it here with the table and the list it is
// generated from (tagged_messages_internal.h). Reordering, renaming or dropping an entry
// of the list then fails the test instead of silently renumbering the table.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "tagged_messages_internal.h"

namespace corvo_messages {

struct PinnedRow {
    int number;                      // as daemons index the table
    int constant;                    // the public <LIB>_MSG_<name> of that number
    const char *tag;                 // the tag the message is logged with
    std::vector<std::string> names;  // its parameter names, in order
};

inline std::vector<std::string> row_names(const char *const *row) {
    std::vector<std::string> out;
    for (; *row != nullptr; ++row) out.emplace_back(*row);
    return out;
}

template <std::size_t N>
void expect_pinned_table(const char *const *const *table, const std::array<Message, N> &list,
                         int last, std::span<const PinnedRow> rows) {
    ASSERT_EQ(rows.size(), N) << "every listed message has a pinned row";
    EXPECT_EQ(last, static_cast<int>(N) + 1) << "the last number follows the last message";
    EXPECT_EQ(row_names(table[0]), std::vector<std::string>{}) << "the first row is empty";
    EXPECT_EQ(row_names(table[last]), std::vector<std::string>{}) << "the last row is empty";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const PinnedRow &row = rows[i];
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(row.number, static_cast<int>(i) + 1);
        EXPECT_EQ(row.constant, row.number);
        EXPECT_EQ(list[i].tag, row.tag);
        EXPECT_EQ(list[i].names, row.names.size());
        EXPECT_EQ(row_names(table[row.number]), row.names);
    }
}

}  // namespace corvo_messages
