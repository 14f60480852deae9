// A library that loads cleanly.
extern "C" __attribute__((visibility("default"))) int lg_answer(void) { return 42; }
