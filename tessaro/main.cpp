#include "tessaro/app/ihmdll_app.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    CIHMDLLApp app;
    app.Launch();
    std::printf("Tessaro %s\n", TESSARO_VERSION);
    const bool versionOnly = argc > 1 && std::strcmp(argv[1], "--version") == 0;
    if (!versionOnly)
        std::printf("The desktop program's windows are not built yet.\n");
    app.EndTrace();
    return 0;
}
