// A module the loader tests load and unload; loaded by nothing else.
extern "C" int SampleModuleAnswer() {
    return 42;
}
