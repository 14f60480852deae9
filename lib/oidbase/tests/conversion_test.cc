// Text to OID and back: dotted numbers, object strings, OID objects and the readable form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "oid_fixture.h"

namespace {

// One table row: text is parsed with capacity as the incoming *count; result is the expected
// return, stored the expected sub-identifiers up to the returned count, and err the expected
// message, which stays "" on success because set_error is never called then.
struct ParseCase {
    const char *text;
    int capacity;
    int result;
    Oid stored;
    const char *err;
};

// Traced cases: with capacity 2, "1.3.6" stores 1 and 3, then meets a third component with no
// room, so it returns 1 with count 2. Capacity 0 fails on the first component. Empty or all-dot
// text stores nothing and succeeds. For 99999999999999999999 the accumulator stops growing once
// above 4294967295, so the 64-bit value never overflows before it is clamped.
TEST(Str2oid, Cases) {
    const ParseCase cases[] = {
        {"1.3.6.1", 8, 0, {1, 3, 6, 1}, ""},
        {".1.3..6", 8, 0, {1, 3, 6}, ""},  // empty components add nothing
        {"", 8, 0, {}, ""},
        {"...", 8, 0, {}, ""},
        {"1.3.6", 2, 1, {1, 3}, "OID too long to parse"},
        {"1.3", 0, 1, {}, "OID too long to parse"},
        {"1.3", -5, 1, {}, "OID too long to parse"},  // a negative capacity counts as 0
        {"12abc.7", 4, 0, {12, 7}, ""},               // characters after the digits are ignored
        {"1.x.9", 4, 0, {1, 120, 9}, ""},             // otherwise the first character's code
        {"1.\xff", 4, 0, {1, 255}, ""},               // as an unsigned char
        {"4294967295.4294967296.99999999999999999999",
         4,
         0,
         {4294967295u, 4294967295u, 4294967295u},
         ""},  // saturated, never wrapped
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.text);
        // Filling with 0xdead and cutting to the returned count shows that count matches exactly
        // what was written.
        Oid out(16, 0xdead);
        int count = c.capacity;
        char err[64] = "";
        EXPECT_EQ(str2oid(c.text, out.data(), &count, err, sizeof err), c.result);
        out.resize(static_cast<std::size_t>(count));
        EXPECT_EQ(out, c.stored);
        EXPECT_STREQ(err, c.err);
    }
}

// A null count fails before anything is read, and a null out fails only when capacity is positive;
// with err null, set_error writes nothing.
TEST(Str2oid, NullArgumentsFail) {
    oidbase_subid out[4];
    int count = 4;
    char err[64] = "";
    EXPECT_EQ(str2oid(nullptr, out, &count, err, sizeof err), 1);
    EXPECT_NE(err[0], '\0');
    EXPECT_EQ(str2oid("1.3", out, nullptr, nullptr, 0), 1);
    count = 4;
    EXPECT_EQ(str2oid("1.3", nullptr, &count, nullptr, 0), 1);
}

// errlen 4 leaves room for three characters and the NUL; err[5] keeping its 'x' shows nothing is
// written past the given length.
TEST(Str2oid, MessageIsCutToTheErrorBuffer) {
    oidbase_subid out[1];
    int count = 1;
    char err[8];
    std::memset(err, 'x', sizeof err);
    EXPECT_EQ(str2oid("1.2", out, &count, err, 4), 1);
    EXPECT_STREQ(err, "OID");
    EXPECT_EQ(err[5], 'x');
}

// "ifDescr.x" ends in 120, the code of 'x'. A trailing dot adds no component. sysUpTime is 8 deep,
// so capacity 7 fails before parsing. With capacity 9, "1.2" has room for one sub-identifier only,
// so parsing fails. Text that starts with a dot or a digit goes straight to str2oid.
TEST(Genobjstr2oidc, Cases) {
    const ParseCase cases[] = {
        {"ifDescr.5", 16, 0, {1, 3, 6, 1, 2, 1, 2, 2, 1, 2, 5}, ""},
        {"sysUpTime", 16, 0, {1, 3, 6, 1, 2, 1, 1, 3}, ""},
        {"ifDescr.x", 16, 0, {1, 3, 6, 1, 2, 1, 2, 2, 1, 2, 120}, ""},
        {"sysUpTime.", 16, 0, {1, 3, 6, 1, 2, 1, 1, 3}, ""},
        {".1.3.6", 16, 0, {1, 3, 6}, ""},
        {"1.3.6", 16, 0, {1, 3, 6}, ""},
        {"noSuchThing.1", 16, 1, {}, "Could not resolve 'noSuchThing' to an OID"},
        {"sysUpTime", 7, 1, {}, "OID too long to parse"},
        {"sysUpTime.1.2", 9, 1, {}, "OID too long to parse"},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.text);
        Oid out(16, 0);
        int count = c.capacity;
        char err[80] = "";
        EXPECT_EQ(genobjstr2oidc(c.text, out.data(), &count, err, sizeof err), c.result);
        EXPECT_STREQ(err, c.err);
        // On failure the contents of out are not checked.
        if (c.result == 0) {
            out.resize(static_cast<std::size_t>(count));
            EXPECT_EQ(out, c.stored);
        }
    }
    // A null text fails before count or out is used.
    int count = 4;
    EXPECT_EQ(genobjstr2oidc(nullptr, nullptr, &count, nullptr, 0), 1);
}

// The name is a view into the text, and the message prints it by length with %.*s, so only the
// start that fits in err is checked.
TEST(Genobjstr2oidc, LongUnknownNameIsReportedWithoutCopying) {
    std::string name(100000, 'q');
    oidbase_subid out[8];
    int count = 8;
    char err[64];
    EXPECT_EQ(genobjstr2oidc((name + ".1").c_str(), out, &count, err, sizeof err), 1);
    EXPECT_EQ(std::string(err).rfind("Could not resolve 'qqq", 0), 0u);
}

// 200000 components against capacity 8 fail as soon as the ninth is reached, with count left at 8.
TEST(Str2oid, HugeTextIsParsedWithoutStackCopies) {
    std::string text;
    for (int i = 0; i < 200000; ++i) text += ".7";
    Oid out(8);
    int count = 8;
    EXPECT_EQ(str2oid(text.c_str(), out.data(), &count, nullptr, 0), 1);
    EXPECT_EQ(count, 8);
}

// build_objstr2oidc hands ns_obj_build count + 1 entries so that the 0 end marker is copied, then
// sets no_oid_len back to 11.
TEST(BuildObjstr2oidc, BuildsAListEndingInZero) {
    ns_obj obj = {0, nullptr};
    char err[64] = "";
    ASSERT_EQ(build_objstr2oidc("ifDescr.5", &obj, err, sizeof err), 0);
    ASSERT_EQ(obj.no_oid_len, 11);
    EXPECT_EQ(Oid(obj.no_oid_list, obj.no_oid_list + 12),
              (Oid{1, 3, 6, 1, 2, 1, 2, 2, 1, 2, 5, 0}));
    ns_obj_free(&obj);
    EXPECT_EQ(obj.no_oid_list, nullptr);
    EXPECT_EQ(obj.no_oid_len, 0);
}

// 127 components fit. 128 fill the array and trip the length check. For 129 and 500, parsing stops
// at 128 stored, and because the length check runs before the parse result, the message names 128
// in all three cases. err is large enough to hold the 500-component text.
TEST(BuildObjstr2oidc, LengthLimit) {
    auto text_of = [](int n) {
        std::string t = "1";
        for (int i = 1; i < n; ++i) t += ".1";
        return t;
    };
    ns_obj obj = {0, nullptr};
    char err[2048];
    ASSERT_EQ(build_objstr2oidc(text_of(127).c_str(), &obj, err, sizeof err), 0);
    EXPECT_EQ(obj.no_oid_len, 127);
    ns_obj_free(&obj);
    for (int n : {128, 129, 500}) {
        const std::string text = text_of(n);
        EXPECT_EQ(build_objstr2oidc(text.c_str(), &obj, err, sizeof err), 1);
        EXPECT_EQ(std::string(err), "Invalid OID length(128) for obj: " + text);
        EXPECT_EQ(obj.no_oid_list, nullptr);
    }
    // bogusName stores nothing, so the count check passes and the parse failure returns with
    // genobjstr2oidc's message.
    EXPECT_EQ(build_objstr2oidc("bogusName", &obj, err, sizeof err), 1);
    EXPECT_STREQ(err, "Could not resolve 'bogusName' to an OID");
}

// The result is built in a local object and copied out only on success; with err null, messages go
// to a private buffer.
TEST(SmdbObjstrToNsObj, ChangesTheObjectOnlyOnSuccess) {
    oidbase_subid keep[] = {9, 9};
    ns_obj obj = {2, keep};
    EXPECT_EQ(smdb_objstr_to_ns_obj("bogusName", &obj, nullptr, 0), 1);
    EXPECT_EQ(obj.no_oid_list, keep);
    EXPECT_EQ(obj.no_oid_len, 2);
    char err[64];
    EXPECT_EQ(smdb_objstr_to_ns_obj("noSuch.1", &obj, err, sizeof err), 1);
    EXPECT_STREQ(err, "Could not resolve 'noSuch' to an OID");
    // sysUpTime.0 is 8 + 1 = 9 sub-identifiers; index 8 holds the instance 0 and index 9 the end
    // marker.
    ASSERT_EQ(smdb_objstr_to_ns_obj("sysUpTime.0", &obj, nullptr, 0), 0);
    EXPECT_EQ(obj.no_oid_len, 9);
    EXPECT_EQ(obj.no_oid_list[8], 0u);
    EXPECT_EQ(obj.no_oid_list[9], 0u);
    ns_obj_free(&obj);
}

// Count 0 returns 0 before obj is touched. A clone gets its own copy, cloning an empty object sets
// the list to null, and a null obj makes build return 1.
TEST(NsObj, BuildCloneFree) {
    ns_obj obj = {7, nullptr};
    const oidbase_subid oid[] = {1, 3, 6};
    EXPECT_EQ(ns_obj_build(0, oid, &obj), 0);  // count 0 leaves the object untouched
    EXPECT_EQ(obj.no_oid_len, 7);
    EXPECT_EQ(obj.no_oid_list, nullptr);
    ASSERT_EQ(ns_obj_build(3, oid, &obj), 0);
    EXPECT_NE(obj.no_oid_list, oid);
    ns_obj copy = {0, nullptr};
    ns_obj_clone(&obj, &copy);
    ASSERT_EQ(copy.no_oid_len, 3);
    EXPECT_NE(copy.no_oid_list, obj.no_oid_list);
    EXPECT_EQ(Oid(copy.no_oid_list, copy.no_oid_list + 3), (Oid{1, 3, 6}));
    ns_obj_free(&copy);
    ns_obj empty = {0, nullptr};
    ns_obj_clone(&empty, &copy);
    ns_obj_free(&obj);
    EXPECT_EQ(copy.no_oid_list, nullptr);
    EXPECT_EQ(ns_obj_build(2, oid, nullptr), 1);
    ns_obj_free(nullptr);
    ns_buff buf = {std::malloc(10), 5, 10};
    ns_buff_clear(&buf);
    EXPECT_EQ(buf.nb_buf, nullptr);
    EXPECT_EQ(buf.nb_len, 0);
    EXPECT_EQ(buf.nb_size, 0);
}

// ifDescr is 10 deep: count 9 is too small, while 10 fills out from the element up through its
// parents, back to front.
TEST(Oidelem2oidc, WritesTheElementsOid) {
    const objinfo *row = objname2objinfo("ifDescr", nullptr);
    oidbase_subid out[16];
    int count = 9;
    char err[64] = "";
    EXPECT_EQ(oidelem2oidc(row->oi_elem, out, &count, err, sizeof err), 1);
    EXPECT_STREQ(err, "OID too long to process");
    count = 10;
    ASSERT_EQ(oidelem2oidc(row->oi_elem, out, &count, err, sizeof err), 0);
    EXPECT_EQ(Oid(out, out + count), (Oid{1, 3, 6, 1, 2, 1, 2, 2, 1, 2}));
    EXPECT_EQ(oidelem2oidc(nullptr, out, &count, nullptr, 0), 1);
}

// A negative or zero count runs no loop and yields "".
TEST(Oidc2dottedstr, Forms) {
    char cut = 7;
    EXPECT_STREQ(oidc2dottedstr(nullptr, 0, &cut), "");
    EXPECT_EQ(cut, 0);
    const oidbase_subid oid[] = {1, 3, 6, 1, 4294967295u, 0};
    EXPECT_STREQ(oidc2dottedstr(oid, 6, &cut), "1.3.6.1.4294967295.0");
    EXPECT_EQ(cut, 0);
    EXPECT_STREQ(oidc2dottedstr(oid, -3, nullptr), "");
}

TEST(Oidc2dottedstr, CutsAtTheBufferAndSaysSo) {
    // "1." repeated: 486 sub-identifiers need 971 characters, 487 need 973, 488 need 975.
    Oid ones(600, 1);
    char cut = 0;
    EXPECT_EQ(std::strlen(oidc2dottedstr(ones.data(), 487, &cut)), 973u);
    EXPECT_EQ(cut, 0);
    // One more sub-identifier makes the text stop at the same 973 characters with cut set.
    const char *text = oidc2dottedstr(ones.data(), 488, &cut);
    EXPECT_EQ(std::strlen(text), 973u);
    EXPECT_EQ(cut, 1);
    Oid big(600, 4294967295u);
    text = oidc2dottedstr(big.data(), 600, &cut);
    EXPECT_EQ(std::strlen(text), 973u);
    EXPECT_EQ(cut, 1);
}

// The longest prefix that has a name becomes the name, and the rest becomes the dotted instance.
// "1" finds nothing because the tree walk starts below the root, so the plain dotted form is
// returned.
TEST(Oidc2genstr, Forms) {
    const struct {
        const char *oid, *text;
    } cases[] = {
        {"1.3.6.1.2.1.1.3.0", "sysUpTime.0"},
        {"1.3.6.1.2.1.1.3", "sysUpTime"},
        {"1.3.6.1.2.1.2.2.1.2.5", "ifDescr.5"},
        {"1.3.6.1.2.1.31.1.1.1.6.17", "ifHCInOctets.17"},
        {"2.5.7", "2.5.7"},  // under no known object
        {"1", "1"},          // the roots are not in the OID order
    };
    for (const auto &c : cases) {
        Oid oid = parse(c.oid);
        EXPECT_STREQ(oidc2genstr(oid.data(), static_cast<int>(oid.size())), c.text) << c.oid;
    }
}

// A cut instance still gets its dot and then "..."; an unnamed OID is the 973-character dotted
// text plus "...".
TEST(Oidc2genstr, LongInstanceIsCutWithDots) {
    Oid oid = parse("1.3.6.1.2.1.1.3");
    oid.resize(700, 4000000000u);
    const std::string text = oidc2genstr(oid.data(), static_cast<int>(oid.size()));
    EXPECT_EQ(text.rfind("sysUpTime.4000000000.", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 3), "...");
    EXPECT_LT(text.size(), static_cast<std::size_t>(OIDBASE_GENSTR_SIZE));
    Oid unknown(700, 4000000000u);
    const std::string plain = oidc2genstr(unknown.data(), 700);
    EXPECT_EQ(plain.size(), 973u + 3);
    EXPECT_EQ(plain.substr(plain.size() - 3), "...");
}

}  // namespace
