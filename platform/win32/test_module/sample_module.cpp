// A module the loader tests load and unload; loaded by nothing else.
extern "C" __attribute__((visibility("default"))) int SampleModuleAnswer() {
    return 42;
}
