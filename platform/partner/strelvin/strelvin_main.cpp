// The partner's crawler program "Strelvin.exe", as a dummy: it waits until told to end.
// With --ignore-term it ignores the polite request, as a crawler that never ends does.
#include <signal.h>
#include <unistd.h>

#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--ignore-term") == 0)
        ::signal(SIGTERM, SIG_IGN);
    for (;;)
        ::pause();
}
