// What the test hook libraries and the tests share.
#pragma once

#include "grapnel.h"

#define HOOK_TEST_EXPORT extern "C" __attribute__((visibility("default")))

// Each test library's initialisation reports itself through this hook, which the
// tests register, with one argument "who" (type 14).
#define HOOK_TEST_NOTE_INIT "test_note_init"

inline void hook_test_note_init(const char *who) {
    platform_hook_vcall(HOOK_TEST_NOTE_INIT, 1, PLATFORM_HOOK_TYPE_STRING, "who", who, nullptr);
}

// Filled by the hook "abc_record": the argument entries it received, end entry excluded.
struct hook_test_record {
    int count;
    platform_hook_tlv entries[16];
};
