// The hook registry: registration, calls, typed argument lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "grapnel.h"
#include "hook_test_support.h"
#include "hook_tree.h"

namespace {

// Appends each name to the vector passed as arg and returns 0 so the walk never stops early.
int collect(const char *name, void *arg) {
    static_cast<std::vector<std::string> *>(arg)->push_back(name);
    return 0;
}

// The names in the order platform_hook_list_get walks them, which the ordering test relies on.
std::vector<std::string> registered() {
    std::vector<std::string> names;
    platform_hook_list_get(collect, &names);
    return names;
}

int returns_1(platform_hook_tlv *) { return 1; }
int returns_2(platform_hook_tlv *) { return 2; }
int returns_0(platform_hook_tlv *) { return 0; }

// Defined first: in a run of the whole program in one process (the cross build)
// it must see the registry before anything creates it.
TEST(GrapnelBeforeInit, NothingIsFoundOrRegistered) {
    // Passes only while no registry exists: a call finds nothing and returns 0, and registering
    // fails with 1 as there is no tree to add to.
    ASSERT_EQ(platform_hooks_initialized(), 0);
    int found = -1;
    EXPECT_EQ(platform_hook_call("running_in_container", nullptr, &found), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(platform_hook_register("early", returns_1), 1);
    EXPECT_TRUE(registered().empty());
}

// platform_hooks_init returns 1 at once for a subdirectory already recorded, so every test in one
// process shares one registry and sees hooks earlier tests registered.
class Grapnel : public ::testing::Test {
protected:
    void SetUp() override {
        hook_tree::subdir("registry");
        ASSERT_EQ(platform_hooks_init("registry"), 1);
        ASSERT_EQ(platform_hooks_initialized(), 1);
    }
};

// The return value is 0 both for a hook returning 0 and for no hook; only found distinguishes
// them.
TEST_F(Grapnel, FoundTellsAHookReturningZeroFromNoHook) {
    ASSERT_EQ(platform_hook_register("zero_hook", returns_0), 0);
    platform_hook_tlv none = {};
    int found = -1;
    EXPECT_EQ(platform_hook_call("zero_hook", &none, &found), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(platform_hook_call("no_such_hook", &none, &found), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(platform_hook_call(nullptr, &none, &found), 0);
    EXPECT_EQ(found, 0);
    // Null args are replaced by an empty end entry and a null found is left unwritten, so this
    // still reaches the hook.
    EXPECT_EQ(platform_hook_call("zero_hook", nullptr, nullptr), 0);  // no args, no found: fine
}

TEST_F(Grapnel, SecondRegistrationReplacesTheFirst) {
    ASSERT_EQ(platform_hook_register("twice", returns_1), 0);
    ASSERT_EQ(platform_hook_register("twice", returns_2), 0);
    EXPECT_EQ(platform_hook_call("twice", nullptr, nullptr), 2);
    const auto names = registered();
    EXPECT_EQ(std::count(names.begin(), names.end(), "twice"), 1);
    // A null name or null function is refused with 1 before the registry is searched.
    EXPECT_EQ(platform_hook_register(nullptr, returns_1), 1);
    EXPECT_EQ(platform_hook_register("null_function", nullptr), 1);
}

TEST_F(Grapnel, ListIsInByteOrderAndStopsWhenAsked) {
    // "B_hook" sorts before the lowercase names in byte order, and "a_hook" before "a_hook_longer"
    // as its prefix, so walk order must match std::sort.
    for (const char *n : {"b_hook", "a_hook", "a_hook_longer", "B_hook"})
        ASSERT_EQ(platform_hook_register(n, returns_1), 0);
    auto names = registered();
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(names, sorted);
    int seen = 0;
    // The lambda returns 1 on its second call, so the walk stops after two names although at least
    // four are registered.
    platform_hook_list_get(
        [](const char *, void *arg) -> int { return ++*static_cast<int *>(arg) == 2; }, &seen);
    EXPECT_EQ(seen, 2);
}

TEST_F(Grapnel, NamesBeyondTheKeyLimitAreRefused) {
    // 255 characters plus the zero byte make 256 bytes, exactly kMaxKeyLength, and are accepted;
    // 256 characters need 257 and are refused.
    const std::string longest(255, 'n'), too_long(256, 'n'), far_too_long(70000, 'n');
    EXPECT_EQ(platform_hook_register(longest.c_str(), returns_1), 0);
    EXPECT_EQ(platform_hook_call(longest.c_str(), nullptr, nullptr), 1);
    EXPECT_EQ(platform_hook_register(too_long.c_str(), returns_1), 1);
    // 70001 bytes would wrap a 16-bit length to a short one: still refused.
    EXPECT_EQ(platform_hook_register(far_too_long.c_str(), returns_1), 1);
    int found = -1;
    // A refused name is also not found by a call, and found reads 0.
    EXPECT_EQ(platform_hook_call(too_long.c_str(), nullptr, &found), 0);
    EXPECT_EQ(found, 0);
}

// Every type through platform_hook_vcall, read back by a hook in another library.
TEST_F(Grapnel, VcallStoresEachTypeWithItsWidth) {
    // Loads the abc library from its own subdirectory, so abc_record is reached through the
    // dynamic loader rather than registered here.
    hook_tree::place(hook_tree::subdir("typed"), HOOK_ABC, "libabc_hooks.so");
    ASSERT_EQ(platform_hooks_init("typed"), 1);
    hook_test_record rec = {};
    int local = 0;
    int found = 0;
    const char text[] = "re0";
    // abc_record copies up to 16 entries and returns how many it copied; 15 triples plus the end
    // entry give 15.
    const int n = platform_hook_vcall(
        "abc_record", 15, PLATFORM_HOOK_TYPE_PTR, "out", &rec, PLATFORM_HOOK_TYPE_INT8, "i8", -2,
        PLATFORM_HOOK_TYPE_UINT8, "flag", 1, PLATFORM_HOOK_TYPE_INT16, "i16", -3,
        PLATFORM_HOOK_TYPE_UINT16, "u16", 0x1234, PLATFORM_HOOK_TYPE_INT32, "rport", -514,
        PLATFORM_HOOK_TYPE_UINT32, "wait_sec", 60u, PLATFORM_HOOK_TYPE_INT64, "i64",
        int64_t{-5000000000}, PLATFORM_HOOK_TYPE_UINT64, "u64", uint64_t{0x0102030405060708},
        PLATFORM_HOOK_TYPE_FLOAT, "f", 1.5, PLATFORM_HOOK_TYPE_TIME64, "t", int64_t{1} << 40,
        PLATFORM_HOOK_TYPE_OPAQUE, "cp", static_cast<void *>(&local), PLATFORM_HOOK_TYPE_DATA, "ep",
        static_cast<void *>(&rec), PLATFORM_HOOK_TYPE_STRING, "re_name", text, 15u, "no_value",
        &found);
    ASSERT_EQ(found, 1);
    ASSERT_EQ(n, 15);
    const auto *e = rec.entries;
    EXPECT_STREQ(e[1].tlv_name, "i8");
    // -2 travels as an int, is cut to the byte 0xFE, and reads back as int8 -2.
    EXPECT_EQ(static_cast<int8_t>(e[1].tlv_value.tlv_u8), -2);
    EXPECT_EQ(e[2].tlv_value.tlv_bytes[0], 1);  // one byte, from the first byte
    for (int b = 1; b < 8; ++b) EXPECT_EQ(e[2].tlv_value.tlv_bytes[b], 0) << b;
    EXPECT_EQ(static_cast<int16_t>(e[3].tlv_value.tlv_u16), -3);
    EXPECT_EQ(e[4].tlv_value.tlv_u16, 0x1234);
    EXPECT_EQ(static_cast<int32_t>(e[5].tlv_value.tlv_u32), -514);
    EXPECT_EQ(e[6].tlv_value.tlv_u32, 60u);
    EXPECT_EQ(static_cast<int64_t>(e[7].tlv_value.tlv_u64), -5000000000);
    EXPECT_EQ(e[8].tlv_value.tlv_u64, 0x0102030405060708u);
    // 1.5 arrives as a double through the variable list and is narrowed to float, which holds 1.5
    // exactly.
    EXPECT_EQ(e[9].tlv_value.tlv_float, 1.5f);
    EXPECT_EQ(e[10].tlv_value.tlv_u64, uint64_t{1} << 40);
    EXPECT_EQ(e[11].tlv_value.tlv_ptr, &local);  // full pointer width
    EXPECT_EQ(e[12].tlv_value.tlv_ptr, &rec);
    EXPECT_EQ(e[13].tlv_value.tlv_ptr, text);
    // Type 15 is none of the known types, so take_value reads no value and the memset leaves it
    // zero.
    EXPECT_EQ(e[14].tlv_type, 15u);
    EXPECT_EQ(e[14].tlv_value.tlv_u64, 0u);  // took no value, and has a zero one
}

// The hook counts entries before the end entry and adds 100, so its result shows how many entries
// vcall built.
TEST_F(Grapnel, VcallCountsAndFoundPointer) {
    ASSERT_EQ(platform_hook_register("count_args",
                                     [](platform_hook_tlv *a) -> int {
                                         int n = 0;
                                         while (a[n].tlv_type != PLATFORM_HOOK_TYPE_END) ++n;
                                         return n + 100;
                                     }),
              0);
    int found = -1;
    // With count 0 only the end entry is built, so the hook sees 0 entries and returns 100.
    EXPECT_EQ(platform_hook_vcall("count_args", 0, &found), 100);  // only the end entry
    EXPECT_EQ(found, 1);
    // The final null is taken as found, so nothing is written back.
    EXPECT_EQ(platform_hook_vcall("count_args", 1, PLATFORM_HOOK_TYPE_INT32, "x", 1, nullptr), 101);
    found = -1;
    // A negative count returns before anything is read from the list, so found keeps -1.
    EXPECT_EQ(platform_hook_vcall("count_args", -1, &found), 0);
    EXPECT_EQ(found, -1);  // nothing read past a negative count
    found = -1;
    // The triples are still read into scratch so that found is taken from its right position; it
    // is then set to 0 and no hook is called.
    EXPECT_EQ(platform_hook_vcall("count_args", PLATFORM_HOOK_VCALL_MAX + 1,
    // 65 triples of pointers, then found
#define T3 PLATFORM_HOOK_TYPE_PTR, "p", nullptr
#define T15 T3, T3, T3, T3, T3, T3, T3, T3, T3, T3, T3, T3, T3, T3, T3
                                  T15, T15, T15, T15, T3, T3, T3, T3, T3, &found),
              0);
#undef T15
#undef T3
    EXPECT_EQ(found, 0);
}

TEST(GrapnelTlv, DataGetMatchesNameAndType) {
    int value = 5;
    // args[3] stays zeroed and acts as the end entry; args[1] has no name and is skipped by the
    // search.
    platform_hook_tlv args[4] = {};
    args[0].tlv_type = PLATFORM_HOOK_TYPE_INT32;
    args[0].tlv_name = "pmask";
    args[0].tlv_value.tlv_u32 = 0xff;
    args[1].tlv_type = PLATFORM_HOOK_TYPE_PTR;
    args[1].tlv_name = nullptr;
    args[2].tlv_type = PLATFORM_HOOK_TYPE_PTR;
    args[2].tlv_name = "logger_func";
    args[2].tlv_value.tlv_ptr = &value;
    void *at = platform_hook_data_tlv_get(args, "pmask", PLATFORM_HOOK_TYPE_INT32);
    ASSERT_EQ(at, &args[0].tlv_value);
    EXPECT_EQ(*static_cast<uint32_t *>(at), 0xffu);
    EXPECT_EQ(platform_hook_data_tlv_get(args, "logger_func", PLATFORM_HOOK_TYPE_PTR),
              &args[2].tlv_value);
    // The name matches but the type does not, so nothing is returned: both must match.
    EXPECT_EQ(platform_hook_data_tlv_get(args, "pmask", PLATFORM_HOOK_TYPE_UINT32), nullptr);
    EXPECT_EQ(platform_hook_data_tlv_get(args, "missing", PLATFORM_HOOK_TYPE_INT32), nullptr);
    // Type 0 and type 15 fall outside 1 to PLATFORM_HOOK_TYPE_LAST and are refused before the list
    // is walked.
    EXPECT_EQ(platform_hook_data_tlv_get(args, "pmask", 0), nullptr);
    EXPECT_EQ(platform_hook_data_tlv_get(args, "pmask", 15), nullptr);
    EXPECT_EQ(platform_hook_data_tlv_get(nullptr, "pmask", PLATFORM_HOOK_TYPE_INT32), nullptr);
}

TEST(GrapnelTlv, LayoutOfTheArgumentEntry) {
    // The value field is 8 bytes either way; with 4-byte pointers the entry is 16 bytes with the
    // value at offset 8, with 8-byte pointers 24 bytes at offset 16.
    EXPECT_EQ(sizeof(platform_hook_tlv), sizeof(void *) == 4 ? 16u : 24u);
    EXPECT_EQ(offsetof(platform_hook_tlv, tlv_value), sizeof(void *) == 4 ? 8u : 16u);
    EXPECT_EQ(sizeof(platform_hook_tlv{}.tlv_value), 8u);
}

}  // namespace
