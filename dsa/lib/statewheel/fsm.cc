// Event processing of the table-driven state machines.
#include "dsa_check.h"
#include "statewheel.h"

namespace statewheel {

namespace {

// The index of the current state's transition for `event`, or -1. The end of the
// list is tested before the event, so event -1 never matches the terminator.
int find(const fsm_state *state, int event) {
    // The table must end with an entry whose event is -1.
    for (int i = 0; state->fs_trans[i].ft_event != -1; ++i)
        if (state->fs_trans[i].ft_event == event) return i;
    return -1;
}

// Runs the transition's action; true when the machine moves.
bool run(const fsm_trans *tr, int event, void *data, void *arg) {
    // With a next state, the machine moves unless the action returns false, and with no action it
    // always moves. Without a next state the action runs only for its effect, and the machine
    // stays.
    if (tr->ft_next) return !tr->ft_action || tr->ft_action(event, data, arg);
    if (tr->ft_action) tr->ft_action(event, data, arg);
    return false;
}

}  // namespace

}  // namespace statewheel

using namespace statewheel;

extern "C" CORVO_EXPORT void fsm_init(fsm_ctx *fc, const fsm_state *init_state,
                                      void *data) noexcept {
    DSA_CHECK(fc != NULL);
    DSA_CHECK(init_state != NULL);
    fc->fc_state = init_state;
    fc->fc_prev = init_state;
    fc->fc_data = data;
    // -1 means no transition index is cached.
    fc->fc_cache = -1;
}

extern "C" CORVO_EXPORT int fsm_transition(fsm_ctx *fc, int event, void *arg) noexcept {
    DSA_CHECK(fc != NULL);
    const fsm_state *current = fc->fc_state;
    // The cached index is reused only while it names the current state's transition for this same
    // event. Otherwise the table is searched again.
    if (!(fc->fc_cache >= 0 && current && current->fs_trans[fc->fc_cache].ft_event == event)) {
        fc->fc_cache = -1;
        if (!current) {
            fc->fc_prev = nullptr;
            return 0;
        }
        const int found = find(current, event);
        if (found < 0) {
            // An unknown event changes only the previous state, which becomes the current one.
            fc->fc_prev = current;
            return 0;
        }
        fc->fc_cache = found;
    }
    const fsm_trans *tr = &current->fs_trans[fc->fc_cache];
    const bool taken = run(tr, event, fc->fc_data, arg);
    // The previous state is the one this event was handled in, whether or not the machine moved.
    fc->fc_prev = current;
    if (taken) {
        fc->fc_state = tr->ft_next;
        // The cached index belongs to the old state's table, so a move drops it. When the machine
        // stays, the index is kept and a repeat of the same event skips the search.
        fc->fc_cache = -1;
    }
    return taken ? 1 : 0;
}

extern "C" CORVO_EXPORT const fsm_state *fsm_get_state(fsm_ctx *fc) noexcept {
    DSA_CHECK(fc != NULL);
    return fc->fc_state;
}

extern "C" CORVO_EXPORT int fsm_get_state_value(fsm_ctx *fc) noexcept {
    DSA_CHECK(fc != NULL);
    // A null state reads as value 0, and its name as null.
    return fc->fc_state ? fc->fc_state->fs_value : 0;
}

extern "C" CORVO_EXPORT const char *fsm_get_state_name(fsm_ctx *fc) noexcept {
    DSA_CHECK(fc != NULL);
    return fc->fc_state ? fc->fc_state->fs_name : nullptr;
}

extern "C" CORVO_EXPORT const fsm_state *fsm_get_prev_state(fsm_ctx *fc) noexcept {
    DSA_CHECK(fc != NULL);
    return fc->fc_prev;
}

extern "C" CORVO_EXPORT const char *fsm_get_prev_state_name(fsm_ctx *fc) noexcept {
    DSA_CHECK(fc != NULL);
    return fc->fc_prev ? fc->fc_prev->fs_name : nullptr;
}

#if UINTPTR_MAX == 0xFFFFFFFF
// Checked only where pointers are 32 bits.
static_assert(sizeof(fsm_trans) == 16, "a transition is four words on the target");
static_assert(sizeof(fsm_state) == 8, "a state is two words before its transitions");
static_assert(sizeof(fsm_ctx) == 16, "a context is four words on the target");
#endif
