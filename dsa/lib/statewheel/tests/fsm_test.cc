// State machine runs over the door tables: actions, moves, the match cache and the
// previous state.
#include <gtest/gtest.h>

#include "fsm_tables.h"

namespace {

class DoorTest : public ::testing::Test {
protected:
    // Every test starts closed with this door as data; allow_open is 1, so EV_OPEN moves the door
    // unless a test clears it.
    void SetUp() override { fsm_init(&fc, &door_closed, &door); }
    // In field order: allow_open 1, no knocks, no opens, no argument seen.
    struct door door = {1, 0, 0, nullptr};
    fsm_ctx fc;
};

TEST_F(DoorTest, StartsInTheInitialState) {
    EXPECT_EQ(fsm_get_state(&fc), &door_closed);
    EXPECT_EQ(fsm_get_prev_state(&fc), &door_closed);
    EXPECT_EQ(fsm_get_state_value(&fc), 1);
    EXPECT_STREQ(fsm_get_state_name(&fc), "closed");
    // -1 means no transition index has been cached yet.
    EXPECT_EQ(fc.fc_cache, -1);
    EXPECT_EQ(fc.fc_data, &door);
}

TEST_F(DoorTest, StayingTransitionRunsItsActionEveryTime) {
    int arg = 0;
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(fsm_transition(&fc, EV_KNOCK, &arg), 0);
        EXPECT_EQ(door.knocks, i);
        EXPECT_EQ(fsm_get_state(&fc), &door_closed);
        EXPECT_EQ(fsm_get_prev_state(&fc), &door_closed);
        // KNOCK is row 1 of door_closed (OPEN is row 0), so the cache holds 1 after the first
        // knock and keeps it.
        EXPECT_EQ(fc.fc_cache, 1) << "the repeated event hits the cached index";
    }
}

TEST_F(DoorTest, ActionDecidesWhetherAMovingTransitionMoves) {
    int arg = 0;
    door.allow_open = 0;
    // The action refuses, so the call returns 0 and the door stays closed even though the row
    // names door_opened; the action still ran and saw &arg.
    EXPECT_EQ(fsm_transition(&fc, EV_OPEN, &arg), 0);
    EXPECT_EQ(fsm_get_state(&fc), &door_closed);
    EXPECT_EQ(door.last_arg, &arg);
    door.allow_open = 1;
    EXPECT_EQ(fsm_transition(&fc, EV_OPEN, nullptr), 1);
    // 2, because the refused attempt was counted too.
    EXPECT_EQ(door.opens, 2);
    EXPECT_EQ(fsm_get_state(&fc), &door_opened);
    EXPECT_EQ(fsm_get_prev_state(&fc), &door_closed);
    EXPECT_STREQ(fsm_get_prev_state_name(&fc), "closed");
    EXPECT_EQ(fc.fc_cache, -1) << "a move clears the cache";
}

// After a move the next event is searched in the new state's list from its start:
// KNOCK is index 1 in "opened" too but has no action there.
TEST_F(DoorTest, CacheNeverCrossesAStateChange) {
    fsm_transition(&fc, EV_KNOCK, nullptr);
    ASSERT_EQ(fc.fc_cache, 1);
    fsm_transition(&fc, EV_OPEN, nullptr);
    // In "opened" the KNOCK row has no action, so knocks stays at 1 from the first knock.
    EXPECT_EQ(fsm_transition(&fc, EV_KNOCK, nullptr), 0);
    EXPECT_EQ(door.knocks, 1);
    EXPECT_EQ(fsm_transition(&fc, EV_CLOSE, nullptr), 1);
    EXPECT_EQ(fsm_transition(&fc, EV_LOCK, nullptr), 1);
    EXPECT_EQ(fsm_get_state_value(&fc), 3);
    // In "locked", KNOCK is row 0 and runs knock_action, so knocks reaches 2.
    EXPECT_EQ(fsm_transition(&fc, EV_KNOCK, nullptr), 0);
    EXPECT_EQ(door.knocks, 2);
}

TEST_F(DoorTest, UnknownEventLeavesTheStateAndSetsPrevious) {
    fsm_transition(&fc, EV_OPEN, nullptr);
    EXPECT_EQ(fsm_transition(&fc, EV_UNLOCK, nullptr), 0);
    EXPECT_EQ(fsm_get_state(&fc), &door_opened);
    // An event with no row still records the current state as the previous one.
    EXPECT_EQ(fsm_get_prev_state(&fc), &door_opened);
    EXPECT_EQ(fsm_transition(&fc, -1, nullptr), 0) << "-1 never matches the end of a list";
}

TEST_F(DoorTest, StateWithoutTransitionsAcceptsNothing) {
    // Null data is enough here, since door_walled has no action that could read it.
    fsm_init(&fc, &door_walled, nullptr);
    for (int ev : {-1, 0, int(EV_OPEN)}) EXPECT_EQ(fsm_transition(&fc, ev, nullptr), 0);
    EXPECT_EQ(fsm_get_state(&fc), &door_walled);
}

TEST_F(DoorTest, NoCurrentState) {
    // Only the current state is cleared; every accessor is expected to answer null or 0 rather
    // than fail.
    fc.fc_state = nullptr;
    EXPECT_EQ(fsm_transition(&fc, EV_OPEN, nullptr), 0);
    EXPECT_EQ(fsm_get_prev_state(&fc), nullptr);
    EXPECT_EQ(fsm_get_state_value(&fc), 0);
    EXPECT_EQ(fsm_get_state_name(&fc), nullptr);
    EXPECT_EQ(fsm_get_prev_state_name(&fc), nullptr);
}

TEST(FsmDeathTest, NullContextOrStart) {
    fsm_ctx fc;
    // Each expected message is the text of the assert condition that fails.
    EXPECT_DEATH(fsm_init(nullptr, &door_closed, nullptr), "Assertion `fc != NULL' failed");
    EXPECT_DEATH(fsm_init(&fc, nullptr, nullptr), "Assertion `init_state != NULL' failed");
    EXPECT_DEATH(fsm_transition(nullptr, 1, nullptr), "Assertion `fc != NULL' failed");
    EXPECT_DEATH(fsm_get_state(nullptr), "Assertion `fc != NULL' failed");
    EXPECT_DEATH(fsm_get_prev_state(nullptr), "Assertion `fc != NULL' failed");
}

#if UINTPTR_MAX == 0xFFFFFFFF
// Built only where pointers are 4 bytes: a transition is four 4-byte fields, a state is its value
// and name, and the inline transition list adds nothing to sizeof.
TEST(FsmLayout, TargetSizes) {
    EXPECT_EQ(sizeof(fsm_trans), 16u);
    EXPECT_EQ(sizeof(fsm_state), 8u);
    EXPECT_EQ(sizeof(fsm_ctx), 16u);
}
#endif

}  // namespace
