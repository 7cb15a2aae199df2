#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Tessaro %s\n", TESSARO_VERSION);
        return 0;
    }
    std::printf("Tessaro %s: nothing to do yet\n", TESSARO_VERSION);
    return 0;
}
