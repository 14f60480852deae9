// A library calling a function that nothing defines: it loads lazily, not at once.
extern "C" void lg_nowhere_defined(void);
extern "C" __attribute__((visibility("default"))) void lg_calls_nowhere(void) {
    lg_nowhere_defined();
}
